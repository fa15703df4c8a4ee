// The host's frame assembler on byte streams as a serial line delivers them.
#include "frame_assembler.h"
#include "protocol/frame.h"

#include <gtest/gtest.h>
#include <vector>

using velk::host::FrameAssembler;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t command, const Bytes& payload, uint16_t address = 1) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), address, command, payload.data(),
                            payload.size());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds the stream in pieces of `chunk` bytes and collects the frames.
std::vector<Bytes> Assemble(FrameAssembler& a, const Bytes& stream, size_t chunk) {
    std::vector<Bytes> frames;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        a.Feed(stream.data() + at, n,
               [&](const uint8_t* f, size_t size) { frames.emplace_back(f, f + size); });
    }
    return frames;
}

TEST(FrameAssembler, FindsFramesInNoisyStreamsWhateverTheChunking) {
    const Bytes sn = Frame(0x06, {1, 2, 3, 4, 5, 6});
    const Bytes ok = Frame(0x10, {0x00});
    Bytes badSum = Frame(0x07, Bytes(16, 0x42));
    badSum.back() ^= 0xFF;
    const struct {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
        size_t pending; // bytes held back at the end
    } cases[] = {
        {"one frame", sn, {sn}, 0},
        {"two frames back to back", Join({sn, ok}), {sn, ok}, 0},
        {"noise before", Join({{0x00, 0xFF, 0xA5, 0x13}, sn}), {sn}, 0},
        {"extra lead bytes", Join({{0xA5, 0xA5, 0xA5}, ok}), {ok}, 0},
        {"one stray lead byte", Join({{0xA5}, sn, ok}), {sn, ok}, 0},
        {"a false but possible length", Join({{0xA5, 0xA5, 0x01, 0x00, 0x00, 0x02}, ok}), {ok}, 0},
        {"length below 3 is noise", Join({{0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00}, ok}), {ok}, 0},
        {"bad checksum still handed on", Join({badSum, ok}), {badSum, ok}, 0},
        {"half a frame waits", Bytes(sn.begin(), sn.begin() + 8), {}, 8},
        {"trailing garbage is dropped", Join({ok, {0x11, 0x22}}), {ok}, 0},
        {"a lone lead byte waits", Join({ok, {0xA5}}), {ok}, 1},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, c.stream.size()}) {
            FrameAssembler a;
            EXPECT_EQ(Assemble(a, c.stream, chunk), c.frames) << c.name << ", chunk " << chunk;
            EXPECT_EQ(a.Pending(), c.pending) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(FrameAssembler, ALengthAboveTheBoundCannotStallIt) {
    // A5 A5 followed by a huge length field: taken for noise at once, so the
    // frame right behind it comes through.
    FrameAssembler a(64);
    const Bytes ok = Frame(0x10, {0x00});
    const Bytes stream = Join({{0xA5, 0xA5, 0x01, 0x00, 0xFF, 0x7F}, ok});
    EXPECT_EQ(Assemble(a, stream, 1), std::vector<Bytes>{ok});
    EXPECT_EQ(a.Pending(), 0u);

    // At the bound exactly, the frame is whole.
    const Bytes atBound = Frame(0x07, Bytes(64 - 9, 0x01));
    EXPECT_EQ(Assemble(a, atBound, 5), std::vector<Bytes>{atBound});
    const Bytes overBound = Frame(0x07, Bytes(64 - 8, 0x01));
    EXPECT_TRUE(Assemble(a, overBound, 5).empty());
}

TEST(FrameAssembler, ResetDropsAPartialFrame) {
    FrameAssembler a;
    const Bytes ok = Frame(0x10, {0x00});
    Assemble(a, Bytes(ok.begin(), ok.begin() + 5), 5);
    EXPECT_EQ(a.Pending(), 5u);
    a.Reset();
    EXPECT_EQ(Assemble(a, ok, 4), std::vector<Bytes>{ok});
}

TEST(FrameAssembler, ChecksumOkJudgesAWholeFrame) {
    Bytes f = Frame(0x06, {1, 2, 3});
    EXPECT_TRUE(FrameAssembler::ChecksumOk(f.data(), f.size()));
    EXPECT_FALSE(FrameAssembler::ChecksumOk(f.data(), f.size() - 1));
    f[8] ^= 0x10;
    EXPECT_FALSE(FrameAssembler::ChecksumOk(f.data(), f.size()));
}

} // namespace
