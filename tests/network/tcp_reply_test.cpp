// How much of a reply the TCP exchange waits for, judged on the bytes so far.
#include "network/tcp_reply.h"

#include <gtest/gtest.h>
#include <vector>

using velk::net::ReplyFraming;
using velk::net::ReplyNeed;

TEST(TcpReplyFraming, WaitsForTheWholeFrameAndNoMore) {
    using B = std::vector<uint8_t>;
    const struct {
        const char* name;
        B bytes;
        ReplyNeed::Progress progress;
        size_t want;
    } cases[] = {
        {"nothing yet", {}, ReplyNeed::More, 6},
        {"one lead byte", {0xA5}, ReplyNeed::More, 6},
        {"lead bytes, length not in", {0xA5, 0xA5, 0x01, 0x00, 0x04}, ReplyNeed::More, 6},
        {"length known", {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00}, ReplyNeed::More, 10},
        {"whole frame",
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00},
         ReplyNeed::Complete,
         10},
        {"frame and bytes behind it",
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00, 0xA5, 0x01},
         ReplyNeed::Complete,
         10},
        {"largest frame that fits", {0xA5, 0xA5, 0x01, 0x00, 0xB2, 0x0B}, ReplyNeed::More, 3000},
        {"one byte too large", {0xA5, 0xA5, 0x01, 0x00, 0xB3, 0x0B}, ReplyNeed::NotFrame, 0},
        {"length below 3", {0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00}, ReplyNeed::NotFrame, 0},
        {"no lead byte", {0x00, 0xA5}, ReplyNeed::NotFrame, 0},
        {"one lead byte only", {0xA5, 0x00, 0x01}, ReplyNeed::NotFrame, 0},
    };
    for (const auto& c : cases) {
        const ReplyNeed need = ReplyFraming(c.bytes.data(), c.bytes.size(), 3000);
        EXPECT_EQ(need.progress, c.progress) << c.name;
        EXPECT_EQ(need.want, c.want) << c.name;
    }
}
