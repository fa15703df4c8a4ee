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
// Value-initialized, so no address is named and a frame from any terminal can be the reply; kTo1
// names address 1, and neither asks for the terminal's own frames to be handed on.
constexpr ReplyFor kAny{};
constexpr ReplyFor kTo1{true, 1};

// A frame here is A5 A5, a two-byte little-endian address, a two-byte little-endian length, then
// that many bytes, so length 4 makes a 10-byte frame; with a 3000-byte buffer, length 0x0BB2
// (2994) makes exactly 3000 and 0x0BB3 one more, so want stops at 3000.
TEST(TcpReplyScan, WaitsForTheWholeFrameAndNoMore) {
    // want is how many bytes the scan needs before it can decide: six until the length is in, then
    // the whole frame; skip is how many leading bytes to drop, either a whole checked frame of
    // another address or up to the next A5 that could start a frame, all of them when none is
    // left.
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
        // 3000 is the buffer capacity given to every scan in this file.
        const ReplyScan scan = ScanReply(c.bytes.data(), c.bytes.size(), 3000, c.request);
        EXPECT_EQ(scan.step, c.step) << c.name;
        EXPECT_EQ(scan.want, c.want) << c.name;
        EXPECT_EQ(scan.skip, c.skip) << c.name;
    }
    // Noise ending in A5 before the reply: once the wait is over, the frame
    // that never ended is passed over and the reply behind it is found.
    const B noisy = {0xA5, 0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00};
    // Read from offset 0, bytes 2-3 (A5 01) form address 0x01A5 and bytes 4-5 (00 04) a length of
    // 1024, a 1030-byte frame that fits the buffer, so the scan waits for more.
    EXPECT_EQ(ScanReply(noisy.data(), noisy.size(), 3000, kTo1).step, ReplyScan::More);
    // The fifth argument says no more bytes will come, so the frame that cannot finish is dropped
    // one byte at a time, and the scan from offset 1 meets the reply whole.
    const ReplyScan last = ScanReply(noisy.data(), noisy.size(), 3000, kTo1, true);
    EXPECT_EQ(last.step, ReplyScan::Skip);
    EXPECT_EQ(last.skip, 1u);
    EXPECT_EQ(ScanReply(noisy.data() + 1, noisy.size() - 1, 3000, kTo1, true).step,
              ReplyScan::Complete);

    // A frame for this request longer than the buffer: its first 3000 bytes.
    B big(3000, 0);
    // Length 0x0BB3 (2995) makes a 3001-byte frame to address 1, one byte beyond the 3000 that can
    // be held, so it is reported as Oversize with only the buffer's worth wanted.
    big[0] = big[1] = 0xA5;
    big[2] = 0x01;
    big[4] = 0xB3;
    big[5] = 0x0B;
    const ReplyScan over = ScanReply(big.data(), big.size(), 3000, kTo1);
    EXPECT_EQ(over.step, ReplyScan::Oversize);
    EXPECT_EQ(over.want, 3000u);
}

// A frame the terminal sends on its own (0x03, 0x19, 0x34-0x36) is passed on,
// not taken as the reply, where the caller hands such frames on; elsewhere it
// is the reply as any frame from the address is.
TEST(TcpReplyScan, FramesTheTerminalSendsOnItsOwnArePassedWhereTheyAreHandedOn) {
    // The third field asks that the terminal's own frames be handed on rather than taken as the
    // reply.
    constexpr ReplyFor kTo1HandOn{true, 1, true};
    constexpr ReplyFor kAnyHandOn{false, 0, true};
    const B record = {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00, 0x03, 0x00};
    B badSum = record;
    // Changing byte 8 alone makes the checksum fail; the event and reply copies below change bytes
    // 6 and 8 together, so theirs still holds.
    badSum[8] = 0x04;
    B event = record;
    event[6] = event[8] = 0x35;
    B foreign = record;
    foreign[2] = 0x02;
    B reply = record;
    reply[6] = reply[8] = 0x2E;
    const B cut(record.begin(), record.begin() + 7);
    // 0x0C16 is 3094, and the six header bytes bring it to the 3100 of the comment; only 8 of
    // those bytes are present.
    const B big = {0xA5, 0xA5, 0x01, 0x00, 0x16, 0x0C, 0x03, 0x11}; // a 3100-byte record frame
    const struct {
        const char* name;
        B bytes;
        ReplyFor request;
        bool final;
        ReplyScan::Step step;
        size_t want;
        size_t skip;
    } cases[] = {
        {"a record frame, handed on", record, kTo1HandOn, false, ReplyScan::Pass, 10, 10},
        {"a record frame, not handed on", record, kTo1, false, ReplyScan::Complete, 10, 0},
        {"a terminal event", event, kTo1HandOn, false, ReplyScan::Pass, 10, 10},
        {"a request naming no address", record, kAnyHandOn, false, ReplyScan::Pass, 10, 10},
        {"not all in yet", cut, kTo1HandOn, false, ReplyScan::More, 10, 0},
        {"never ends", cut, kTo1HandOn, true, ReplyScan::Skip, 0, 1},
        {"wrong checksum: only seemed a frame", badSum, kTo1HandOn, false, ReplyScan::Skip, 0, 1},
        {"another terminal's: skipped as before", foreign, kTo1HandOn, false, ReplyScan::Skip, 0,
         10},
        {"the reply itself", reply, kTo1HandOn, false, ReplyScan::Complete, 10, 0},
        {"longer than the buffer: what is in, then the rest", big, kTo1HandOn, false,
         ReplyScan::Pass, 3100, 8},
    };
    for (const auto& c : cases) {
        // For Pass, skip is what to take out of the buffer now and want is the frame's full size:
        // the whole 10-byte record, or for the 3100-byte frame the 8 bytes present, with its rest
        // to follow.
        const ReplyScan scan = ScanReply(c.bytes.data(), c.bytes.size(), 3000, c.request, c.final);
        EXPECT_EQ(scan.step, c.step) << c.name;
        EXPECT_EQ(scan.want, c.want) << c.name;
        EXPECT_EQ(scan.skip, c.skip) << c.name;
    }
}

// An address is reported only when the bytes are exactly one frame, 6 plus the length field; a
// frame of length 3 is 9 bytes, and one byte more or less clears addressed.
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
        // The address is read little-endian, so 34 12 gives 0x1234; address 0 still counts as
        // named.
        const ReplyFor r = RequestAddress(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.addressed, c.addressed) << c.name;
        EXPECT_EQ(r.address, c.address) << c.name;
    }
}

} // namespace
