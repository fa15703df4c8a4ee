// Finding the reply in what a stream connection delivers, judged on the bytes so far.
#include "frames/tcp_reply.h"

#include <gtest/gtest.h>
#include <vector>

using velk::net::ReplyFor;
using velk::net::ReplyScan;
using velk::net::RequestAddress;
using velk::net::ScanReply;

namespace {

using B = std::vector<uint8_t>;
constexpr ReplyFor kAny{};
constexpr ReplyFor kTo1{true, 1};

TEST(TcpReplyScan, WaitsForTheWholeFrameAndNoMore) {
    const struct {
        const char* name;
        B bytes;
        ReplyFor request;
        ReplyScan::Step step;
        size_t want;
        size_t skip;
    } cases[] = {
        {"nothing yet", {}, kTo1, ReplyScan::More, 6, 0},
        {"one lead byte", {0xA5}, kTo1, ReplyScan::More, 6, 0},
        {"lead bytes, length not in", {0xA5, 0xA5, 0x01, 0x00, 0x04}, kTo1, ReplyScan::More, 6, 0},
        {"length known", {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00}, kTo1, ReplyScan::More, 10, 0},
        {"whole frame",
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00},
         kTo1,
         ReplyScan::Complete,
         10,
         0},
        {"frame and bytes behind it",
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00, 0xA5, 0x01},
         kTo1,
         ReplyScan::Complete,
         10,
         0},
        {"largest frame that fits",
         {0xA5, 0xA5, 0x01, 0x00, 0xB2, 0x0B},
         kTo1,
         ReplyScan::More,
         3000,
         0},
        {"one byte too large: what fits",
         {0xA5, 0xA5, 0x01, 0x00, 0xB3, 0x0B},
         kTo1,
         ReplyScan::More,
         3000,
         0},
        // Not the reply's start.
        {"length below 3", {0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00}, kTo1, ReplyScan::Skip, 0, 1},
        {"no lead byte", {0x00, 0x5A, 0xA5}, kTo1, ReplyScan::Skip, 0, 2},
        {"a lone lead byte", {0xA5, 0x00, 0x01}, kTo1, ReplyScan::Skip, 0, 3},
        {"lead bytes behind garbage", {0x11, 0xA5, 0xA5, 0x01}, kTo1, ReplyScan::Skip, 0, 1},
        // Another terminal's frame: skipped whole once its checksum shows it is one.
        {"another address, frame not in yet",
         {0xA5, 0xA5, 0x02, 0x00, 0x04, 0x00},
         kTo1,
         ReplyScan::More,
         10,
         0},
        {"another address, checked frame",
         {0xA5, 0xA5, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00, 0xA5},
         kTo1,
         ReplyScan::Skip,
         0,
         10},
        {"another address, wrong checksum: only seemed a frame",
         {0xA5, 0xA5, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x11, 0x00},
         kTo1,
         ReplyScan::Skip,
         0,
         1},
        {"another address, longer than can be checked",
         {0xA5, 0xA5, 0x02, 0x00, 0xFF, 0xFF},
         kTo1,
         ReplyScan::Skip,
         0,
         1},
        {"any address when the request named none",
         {0xA5, 0xA5, 0x02, 0x00, 0x04, 0x00},
         kAny,
         ReplyScan::More,
         10,
         0},
        {"address 0x0100 is not 0x0001",
         {0xA5, 0xA5, 0x00, 0x01, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00},
         kTo1,
         ReplyScan::Skip,
         0,
         10},
    };
    for (const auto& c : cases) {
        const ReplyScan scan = ScanReply(c.bytes.data(), c.bytes.size(), 3000, c.request);
        EXPECT_EQ(scan.step, c.step) << c.name;
        EXPECT_EQ(scan.want, c.want) << c.name;
        EXPECT_EQ(scan.skip, c.skip) << c.name;
    }
    // Noise ending in A5 before the reply: once the wait is over, the frame
    // that never ended is passed over and the reply behind it is found.
    const B noisy = {0xA5, 0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00};
    EXPECT_EQ(ScanReply(noisy.data(), noisy.size(), 3000, kTo1).step, ReplyScan::More);
    const ReplyScan last = ScanReply(noisy.data(), noisy.size(), 3000, kTo1, true);
    EXPECT_EQ(last.step, ReplyScan::Skip);
    EXPECT_EQ(last.skip, 1u);
    EXPECT_EQ(ScanReply(noisy.data() + 1, noisy.size() - 1, 3000, kTo1, true).step,
              ReplyScan::Complete);

    // A frame for this request longer than the buffer: its first 3000 bytes.
    B big(3000, 0);
    big[0] = big[1] = 0xA5;
    big[2] = 0x01;
    big[4] = 0xB3;
    big[5] = 0x0B;
    const ReplyScan over = ScanReply(big.data(), big.size(), 3000, kTo1);
    EXPECT_EQ(over.step, ReplyScan::Oversize);
    EXPECT_EQ(over.want, 3000u);
}

TEST(TcpReplyScan, ARequestNamesAnAddressOnlyWhenItIsOneWholeFrame) {
    const struct {
        const char* name;
        B bytes;
        bool addressed;
        uint16_t address;
    } cases[] = {
        {"a frame to 0x1234", {0xA5, 0xA5, 0x34, 0x12, 0x03, 0x00, 0x2E, 0x2E, 0x00}, true, 0x1234},
        {"a frame to address 0", {0xA5, 0xA5, 0x00, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00}, true, 0},
        {"one byte more than its length",
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00, 0},
         false,
         0},
        {"cut short", {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E}, false, 0},
        {"no lead bytes", {0x00, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00}, false, 0},
        {"plain bytes", {0x01, 0x02, 0x03}, false, 0},
        {"nothing", {}, false, 0},
    };
    for (const auto& c : cases) {
        const ReplyFor r = RequestAddress(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.addressed, c.addressed) << c.name;
        EXPECT_EQ(r.address, c.address) << c.name;
    }
}

} // namespace
