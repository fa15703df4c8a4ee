// The simulated terminal's frame handling and the reply faults, without a line.
#include "faults.h"
#include "frames/frame.h"
#include "terminal.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::termsim;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes any address, so requests meant for another terminal can be built.
Bytes Frame(uint16_t address, uint8_t command, const Bytes& payload) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), address, command, payload.data(),
                            payload.size());
    return out;
}

// A zero return from HandleFrame means no reply, which leaves the vector empty.
Bytes Handle(Terminal& t, const Bytes& request) {
    Bytes out(3000);
    out.resize(t.HandleFrame(request.data(), request.size(), out.data(), out.size()));
    return out;
}

TEST(Terminal, AnswersOnlyWellFormedFramesForItsAddress) {
    Terminal t(7);
    const Bytes good = Frame(7, 0x10, {});
    Bytes badSum = good;
    // Flips one bit of byte 7, breaking the checksum. `longer` adds a byte, so the size no longer
    // matches the length field.
    badSum[7] ^= 0x01;
    Bytes longer = good;
    longer.push_back(0);
    // Frames that are damaged, meant for another address or of an unknown command get no reply at
    // all. A known command carrying a payload it does not accept gets status 7.
    const struct {
        const char* name;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {"light on", good, Frame(7, 0x10, {0x00})},
        {"wrong checksum", badSum, {}},
        {"size not length + 6", longer, {}},
        {"another address", Frame(8, 0x10, {}), {}},
        {"unknown command", Frame(7, 0x7E, {}), {}},
        {"payload where none belongs", Frame(7, 0x10, {0x01}), Frame(7, 0x10, {0x07})},
        {"card read without its key", Frame(7, 0x07, {0x04}), Frame(7, 0x07, {0x07})},
        {"key selector 2", Frame(7, 0x07, {4, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         Frame(7, 0x07, {0x07})},
        {"serial number", Frame(7, 0x06, {}),
         Frame(7, 0x06, {0x1A, 0x2B, 0x3C, 0x4D, 0x1A ^ 0x2B ^ 0x3C ^ 0x4D, 0x08})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Handle(t, c.request), c.reply) << c.name;
}

TEST(Terminal, ReadsAnswerWithDataOrABareStatus) {
    Terminal t(1);
    const Bytes key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes read = {4, 0};
    read.insert(read.end(), key.begin(), key.end());
    // With the card present, a read with its 6-byte key is answered with data only: 16 zero bytes
    // for 0x07 and 48 for 0x0C, with no status byte in front.
    EXPECT_EQ(Handle(t, Frame(1, 0x07, read)), Frame(1, 0x07, Bytes(16, 0)));
    Bytes sector = {1, 0};
    sector.insert(sector.end(), key.begin(), key.end());
    EXPECT_EQ(Handle(t, Frame(1, 0x0C, sector)), Frame(1, 0x0C, Bytes(48, 0)));
    // Without a card the same requests get a bare status 1 instead.
    t.SetCardPresent(false);
    EXPECT_EQ(Handle(t, Frame(1, 0x07, read)), Frame(1, 0x07, {0x01}));
    EXPECT_EQ(Handle(t, Frame(1, 0x06, {})), Frame(1, 0x06, {0x01}));
}

TEST(Terminal, NewCommandsAreAddedByRegisteringAHandler) {
    Terminal t(1);
    int calls = 0;
    t.Register(0x39, [&calls](Terminal&, const Request& r, Reply& reply) {
        ++calls;
        reply.Status(0);
        reply.Append(r.payload, r.size);
    });
    EXPECT_EQ(Handle(t, Frame(1, 0x39, {1, 2})), Frame(1, 0x39, {0, 1, 2}));
    // Registering 0x39 again replaces the first handler, so calls stays at 1. Silent makes the
    // terminal send nothing.
    t.Register(0x39, [](Terminal&, const Request&, Reply& reply) { reply.Silent(); });
    EXPECT_TRUE(Handle(t, Frame(1, 0x39, {})).empty());
    EXPECT_EQ(calls, 1);
}

TEST(ReshapeReply, KeepsTheReplyWellFormed) {
    const Bytes reply = Frame(1, 0x07, {1, 2, 3, 4});
    // Each expected reply is built with Frame, so a reshaped reply must carry a matching length
    // and checksum, not just edited bytes.
    const struct {
        const char* name;
        Faults faults;
        Bytes expected;
    } cases[] = {
        {"nothing asked", {}, reply},
        {"another command byte", {.replyCommand = 0x40}, Frame(1, 0x40, {1, 2, 3, 4})},
        {"forced status", {.forcedStatus = 9}, Frame(1, 0x07, {9})},
        {"one byte short", {.shortReply = true}, Frame(1, 0x07, {1, 2, 3})},
        {"status reply one byte short",
         {.shortReply = true, .forcedStatus = 0},
         Frame(1, 0x07, {})},
    };
    // In the last case shortReply applies after forcedStatus: the lone status byte is dropped,
    // leaving an empty payload.
    for (const auto& c : cases) {
        Bytes out(64);
        out.resize(ReshapeReply(c.faults, reply.data(), reply.size(), out.data(), out.size()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

} // namespace
