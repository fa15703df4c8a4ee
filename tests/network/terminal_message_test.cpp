// When a terminal's message on a server-mode connection counts as whole.
#include "frames/terminal_message.h"

#include <gtest/gtest.h>
#include <vector>

using velk::net::TerminalMessageComplete;

// Unlike the reply scan, a message that does not begin A5 A5 is whole at once, even an empty one;
// a frame waits for 6 plus its length (31 + 6 = 37 here), or until the buffer is full when it is
// longer, and length 0 needs only the 6 header bytes.
TEST(TerminalMessage, FramesAreWaitedForOtherMessagesAreWholeAtOnce) {
    // A5 A5, address 1, length 31: a 37-byte frame.
    const std::vector<uint8_t> head = {0xA5, 0xA5, 0x01, 0x00, 0x1F, 0x00, 0x03};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t count; // bytes received so far (the rest of a 37-byte frame is zero)
        size_t capacity;
        bool complete;
    } cases[] = {
        {"nothing yet", {}, 0, 1000, true},
        {"not a frame", {0x41, 0x42}, 2, 1000, true},
        {"one lead byte", {0xA5}, 1, 1000, false},
        {"lead byte then other", {0xA5, 0x00, 0x01}, 3, 1000, true},
        {"length field half in", {0xA5, 0xA5, 0x01, 0x00, 0x1F}, 5, 1000, false},
        {"header only", head, 7, 1000, false},
        {"one byte short", head, 36, 1000, false},
        {"whole frame", head, 37, 1000, true},
        {"bytes beyond the frame", head, 40, 1000, true},
        {"frame longer than the buffer, buffer full",
         {0xA5, 0xA5, 1, 0, 0xFF, 0xFF},
         1000,
         1000,
         true},
        {"frame longer than the buffer, not full",
         {0xA5, 0xA5, 1, 0, 0xFF, 0xFF},
         999,
         1000,
         false},
        {"length field 0: 6 bytes make it", {0xA5, 0xA5, 1, 0, 0, 0}, 6, 1000, true},
    };
    for (const auto& c : cases) {
        // The buffer spans the full capacity and is zeroed, so bytes past those given read as zero
        // while count says how many have arrived.
        std::vector<uint8_t> buffer(c.capacity, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        EXPECT_EQ(TerminalMessageComplete(buffer.data(), c.count, c.capacity), c.complete)
            << c.what;
    }
    // Null with a count of 0 is taken as whole, like the empty case above.
    EXPECT_TRUE(TerminalMessageComplete(nullptr, 0, 1000));
}
