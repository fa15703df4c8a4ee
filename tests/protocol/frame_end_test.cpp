// The frame-end test of frame-end delivery, on its own and against the frame
// assembler: every frame the assembler hands on ends where the test says a
// frame ends.
#include "frame_assembler.h"
#include "frames/frame.h"
#include "frames/frame_end.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using velk::proto::EndsWithFrame;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame to address 1 whose payload is payloadSize copies of fill.
Bytes Frame(uint8_t command, size_t payloadSize, uint8_t fill = 0x11) {
    const Bytes payload(payloadSize, fill);
    Bytes out(velk::proto::FrameSize(payloadSize));
    velk::proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(FrameEnd, TellsWhetherTheBytesEndWithAWholeSoundFrame) {
    // A 6-byte payload gives a 15-byte frame.
    const Bytes reply = Frame(0x06, 6);
    Bytes badSum = reply;
    // A payload byte changes, so only the checksum disagrees.
    badSum[8] ^= 0x01;
    Bytes cutHeader = reply;
    cutHeader[4] = 0x08; // claims one byte more than it has
    const Bytes noise = {0xA5, 0xA5, 0xA5, 0x00, 0x42};
    // A header claiming length 3, a 9-byte frame that would take the first three bytes of the
    // reply behind it; the reply still ends the bytes.
    const Bytes lead = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        bool ends;
    } cases[] = {
        {"one frame", reply, true},
        {"no payload", Frame(0x10, 0), true},
        {"two back to back", Join({Frame(0x03, 28), reply}), true},
        {"noise in front", Join({noise, reply}), true},
        {"a stray lead pair in front", Join({lead, reply}), true},
        {"tail of an earlier frame in front", Join({Bytes(reply.begin() + 4, reply.end()), reply}),
         true},
        {"longer than the reply buffer", Frame(0x19, 4000), true},
        {"noise behind", Join({reply, {0x00}}), false},
        {"last byte missing", Bytes(reply.begin(), reply.end() - 1), false},
        {"first byte missing", Bytes(reply.begin() + 1, reply.end()), false},
        {"checksum wrong", badSum, false},
        {"length field disagrees", cutHeader, false},
        {"a lead pair alone", {0xA5, 0xA5}, false},
        {"empty", {}, false},
    };
    // The judgement is made from the end of the bytes, so anything in front is ignored while a
    // single byte behind a frame makes it false; the 4009-byte frame shows no size bound applies.
    for (const Case& c : cases)
        EXPECT_EQ(EndsWithFrame(c.bytes.data(), c.bytes.size()), c.ends) << c.name;
    // A null pointer is refused even with a size that would fit a frame.
    EXPECT_FALSE(EndsWithFrame(nullptr, 9));
}

// Random streams of frames and noise cut anywhere: wherever the assembler
// completes a frame, the bytes up to there end with a frame.
TEST(FrameEnd, AgreesWithTheAssemblerOnEveryFrameEnd) {
    // A fixed seed makes each round's stream repeatable.
    std::mt19937 rng(12);
    for (int round = 0; round < 40; ++round) {
        Bytes stream;
        for (int i = 0; i < 12; ++i) {
            // Before about one frame in three come 0 to 8 noise bytes, a quarter of them lead
            // bytes.
            if (rng() % 3 == 0) {
                const size_t n = rng() % 9;
                for (size_t k = 0; k < n; ++k)
                    stream.push_back(rng() % 4 == 0 ? 0xA5 : static_cast<uint8_t>(rng()));
            }
            const Bytes f =
                Frame(static_cast<uint8_t>(rng()), rng() % 40, static_cast<uint8_t>(rng()));
            stream.insert(stream.end(), f.begin(), f.end());
        }
        // Default bound; frames here are at most 48 bytes, 39 payload bytes plus 9.
        velk::host::FrameAssembler a;
        size_t ends = 0;
        for (size_t i = 0; i < stream.size(); ++i) {
            // Feeding one byte at a time means the callback fires on the byte that completes a
            // frame, so the prefix up to i + 1 must end with that frame.
            a.Feed(&stream[i], 1, [&](const uint8_t*, size_t) {
                ++ends;
                EXPECT_TRUE(EndsWithFrame(stream.data(), i + 1))
                    << "round " << round << " at " << i;
            });
        }
        // At least the 12 inserted frames must come out; more are allowed for frames the noise
        // happens to form.
        EXPECT_GE(ends, 12u);
    }
}

} // namespace
