// The host's frame assembler on byte streams as a serial line delivers them.
#include "frame_assembler.h"
#include "frames/frame.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using velk::host::FrameAssembler;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one frame with the library's own builder, sized by FrameSize, so every test compares
// against exactly what BuildFrame writes; the address defaults to 1.
Bytes Frame(uint8_t command, const Bytes& payload, uint16_t address = 1) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), address, command, payload.data(),
                            payload.size());
    return out;
}

// Concatenates the parts in order; an empty list gives an empty stream.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds the stream in pieces of `chunk` bytes and collects the frames.
std::vector<Bytes> Assemble(FrameAssembler& a, const Bytes& stream, size_t chunk) {
    std::vector<Bytes> frames;
    // The last piece is whatever remains, so a 10-byte stream in chunks of 3 goes in as 3, 3, 3
    // and 1; a chunk of 0 would never advance, and every stream and chunk used here is non-empty.
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        // Each delivered frame is copied into its own vector while the callback runs, so the
        // result can be compared after Feed returns.
        a.Feed(stream.data() + at, n,
               [&](const uint8_t* f, size_t size) { frames.emplace_back(f, f + size); });
    }
    return frames;
}

TEST(FrameAssembler, FindsFramesInNoisyStreamsWhateverTheChunking) {
    const Bytes sn = Frame(0x06, {1, 2, 3, 4, 5, 6});
    const Bytes ok = Frame(0x10, {0x00});
    // Every bit of the checksum's high byte is flipped, so the frame keeps its shape and length
    // field but fails the sum.
    Bytes badSum = Frame(0x07, Bytes(16, 0x42));
    badSum.back() ^= 0xFF;
    // In the false-length case the header A5 A5 01 00 00 02 claims length 0x0200, more than the
    // stream holds, yet the frame behind it comes out and nothing is held. In the overlap case the
    // status frame is the payload of an outer 0x07 frame and ends two checksum bytes earlier, so
    // it is the one delivered.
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
        {"a wrong checksum is noise", Join({badSum, ok}), {ok}, 0},
        {"a sound frame on the last byte of a cut one",
         Join({Bytes(sn.begin(), sn.end() - 1), ok}),
         {ok},
         0},
        {"a sound frame inside a cut one", Join({Bytes(sn.begin(), sn.end() - 4), ok}), {ok}, 0},
        {"of overlapping frames the first to end wins", Join({Frame(0x07, ok), sn}), {ok, sn}, 0},
        {"half a frame waits", Bytes(sn.begin(), sn.begin() + 8), {}, 8},
        {"trailing garbage is dropped", Join({ok, {0x11, 0x22}}), {ok}, 0},
        {"a lone lead byte waits", Join({ok, {0xA5}}), {ok}, 1},
    };
    for (const auto& c : cases) {
        // Each stream goes in one byte at a time, in pieces of 3 and 7 that split headers and
        // checksums at varying places, and in a single piece; all four must give the same frames
        // and the same pending count.
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, c.stream.size()}) {
            // A fresh assembler for every run, so bytes held at the end of one run cannot reach
            // the next.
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
    // The length field 0x7FFF is far above the 64-byte bound set above, so the header is dropped
    // at once instead of waiting for bytes that never come.
    const Bytes stream = Join({{0xA5, 0xA5, 0x01, 0x00, 0xFF, 0x7F}, ok});
    EXPECT_EQ(Assemble(a, stream, 1), std::vector<Bytes>{ok});
    EXPECT_EQ(a.Pending(), 0u);

    // At the bound exactly, the frame is whole.
    const Bytes atBound = Frame(0x07, Bytes(64 - 9, 0x01));
    // 55 payload bytes plus 9 bytes of framing make 64, exactly the bound; the same assembler is
    // reused, which holds because the first stream left nothing pending.
    EXPECT_EQ(Assemble(a, atBound, 5), std::vector<Bytes>{atBound});
    // One payload byte more makes a 65-byte frame, over the bound, so nothing is delivered.
    const Bytes overBound = Frame(0x07, Bytes(64 - 8, 0x01));
    EXPECT_TRUE(Assemble(a, overBound, 5).empty());
}

TEST(FrameAssembler, ResetDropsAPartialFrame) {
    FrameAssembler a;
    const Bytes ok = Frame(0x10, {0x00});
    // Only the first 5 of the frame's 10 bytes go in, and they are held as a possible frame start.
    Assemble(a, Bytes(ok.begin(), ok.begin() + 5), 5);
    EXPECT_EQ(a.Pending(), 5u);
    // Reset drops the held bytes, so the whole frame fed next is assembled from its own first
    // byte.
    a.Reset();
    EXPECT_EQ(Assemble(a, ok, 4), std::vector<Bytes>{ok});
}

TEST(FrameAssembler, OffsetTellsWhereEachFrameBegan) {
    const Bytes ok = Frame(0x10, {0x00});
    // Layout: 00 A5 at 0-1, the first frame at 2-11, a false header A5 A5 01 at 12-14, the second
    // frame at 15-24, 25 bytes in all.
    const Bytes stream = Join({{0x00, 0xA5}, ok, {0xA5, 0xA5, 0x01}, ok});
    FrameAssembler a;
    std::vector<uint64_t> offsets;
    // Offset read inside the callback gives where the delivered frame began in the whole stream,
    // not in the current one-byte piece.
    for (uint8_t b : stream)
        a.Feed(&b, 1, [&](const uint8_t*, size_t) { offsets.push_back(a.Offset()); });
    EXPECT_EQ(offsets, (std::vector<uint64_t>{2, 15}));
    // Outside a callback Offset equals the number of bytes fed so far.
    EXPECT_EQ(a.Offset(), stream.size());
}

// A random stream of sound frames, frames with a byte changed, cut frames,
// false headers and noise rich in lead bytes.
Bytes NoisyStream(std::mt19937& rng, size_t maxFrame) {
    // An index in [0, n); n must be positive, so maxFrame has to exceed 8.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Bytes s;
    const int pieces = 5 + pick(30);
    for (int i = 0; i < pieces; ++i) {
        // The payload takes 0 to maxFrame - 9 bytes, so with its 9 bytes of framing a sound frame
        // never exceeds maxFrame; one payload byte in four is forced to a lead byte to provoke
        // false headers.
        Bytes payload(static_cast<size_t>(pick(static_cast<int>(maxFrame) - 8)));
        for (auto& b : payload)
            b = pick(4) == 0 ? 0xA5 : static_cast<uint8_t>(rng());
        // Random command and an address from 0 to 2.
        Bytes f = Frame(static_cast<uint8_t>(rng()), payload, static_cast<uint16_t>(pick(3)));
        // Cases 0-2 each damage the piece with odds of one in six; cases 3-5 leave it a sound
        // frame, half the time.
        switch (pick(6)) {
        case 0: // a byte changed
            // XOR with 1 to 255 always changes the chosen byte, which may lie anywhere in the
            // frame, header included.
            f[static_cast<size_t>(pick(static_cast<int>(f.size())))] ^=
                static_cast<uint8_t>(1 + pick(255));
            break;
        case 1: // cut short
            // The new size is 0 to size - 1, so the piece is always shorter than the frame.
            f.resize(static_cast<size_t>(pick(static_cast<int>(f.size()))));
            break;
        case 2: // noise instead
            // 0 to 11 bytes, each left a lead byte or replaced by a random byte with even odds.
            f.assign(static_cast<size_t>(pick(12)), 0xA5);
            for (auto& b : f)
                if (pick(2)) b = static_cast<uint8_t>(rng());
            break;
        default:
            break;
        }
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

// What one run produces; the defaulted == compares offsets, frames and pending together, so any
// difference between chunkings fails the test.
struct Out {
    std::vector<uint64_t> offsets;
    std::vector<Bytes> frames;
    size_t pending = 0;
    bool operator==(const Out&) const = default;
};

// With cuts set, each piece size is drawn from 1 to 40 from that generator and chunk is ignored;
// otherwise every piece is chunk bytes, the last one shorter.
Out AssembleAt(const Bytes& stream, size_t maxFrame, std::mt19937* cuts, size_t chunk) {
    FrameAssembler a(maxFrame);
    Out out;
    auto onFrame = [&](const uint8_t* f, size_t size) {
        out.offsets.push_back(a.Offset());
        out.frames.emplace_back(f, f + size);
    };
    size_t at = 0;
    while (at < stream.size()) {
        size_t n = cuts ? 1 + (*cuts)() % 40 : chunk;
        n = std::min(n, stream.size() - at);
        a.Feed(stream.data() + at, n, onFrame);
        at += n;
    }
    out.pending = a.Pending();
    return out;
}

TEST(FrameAssembler, OutputDependsOnlyOnTheBytesAndNoSoundFrameIsLost) {
    constexpr size_t kMax = 64;
    // A fixed seed makes every round repeatable; the same generator also draws the random cuts, so
    // later streams depend on earlier cuts but stay the same from run to run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const Bytes stream = NoisyStream(rng, kMax);
        SCOPED_TRACE(round);
        // A chunk larger than the stream means a single Feed call, the reference the
        // byte-at-a-time and randomly cut runs must match.
        const Out whole = AssembleAt(stream, kMax, nullptr, stream.size() + 1);
        EXPECT_EQ(AssembleAt(stream, kMax, nullptr, 1), whole);
        EXPECT_EQ(AssembleAt(stream, kMax, &rng, 0), whole);

        // Every frame is sound, as long as its length field says, lies where
        // it was read, and begins behind the one before.
        uint64_t behind = 0;
        for (size_t i = 0; i < whole.frames.size(); ++i) {
            const Bytes& f = whole.frames[i];
            // The checks below read the header and checksum, so a frame under the 9-byte minimum
            // stops the round.
            ASSERT_GE(f.size(), 9u);
            EXPECT_EQ(f[0], 0xA5);
            EXPECT_EQ(f[1], 0xA5);
            // The size must equal the length field plus the 6 bytes of lead pair, address and
            // length.
            EXPECT_EQ(f.size(), velk::proto::FrameLength(f.data()) + 6u);
            EXPECT_TRUE(FrameAssembler::ChecksumOk(f.data(), f.size()));
            // The frame's bytes must match the stream at the reported offset, which checks Offset
            // as well.
            EXPECT_TRUE(std::equal(f.begin(), f.end(), stream.begin() + whole.offsets[i]));
            // Frames may touch but never overlap or go backwards: each starts at or after the end
            // of the one before.
            EXPECT_GE(whole.offsets[i], behind);
            behind = whole.offsets[i] + f.size();
        }
        // Every sound frame in the stream came out, or overlaps one that did.
        for (size_t at = 0; at + 9 <= stream.size(); ++at) {
            if (stream[at] != 0xA5 || stream[at + 1] != 0xA5) continue;
            const size_t size = velk::proto::FrameLength(stream.data() + at) + 6u;
            // Candidates that run past the stream, exceed the bound or fail the checksum are not
            // sound frames and need not come out.
            if (at + size > stream.size() || size > kMax ||
                !velk::proto::FrameChecksumOk(stream.data() + at, size))
                continue;
            bool covered = false;
            for (size_t i = 0; i < whole.frames.size() && !covered; ++i) {
                const uint64_t from = whole.offsets[i];
                // The half-open ranges [from, from + size) and [at, at + size) overlap, so a sound
                // frame counts as kept when a delivered frame shares any byte with it.
                covered = from < at + size && at < from + whole.frames[i].size();
            }
            EXPECT_TRUE(covered) << "sound frame at " << at << " lost";
        }
    }
}

TEST(FrameAssembler, ChecksumOkJudgesAWholeFrame) {
    // A 12-byte frame: 9 bytes of framing and 3 payload bytes at offsets 7-9.
    Bytes f = Frame(0x06, {1, 2, 3});
    EXPECT_TRUE(FrameAssembler::ChecksumOk(f.data(), f.size()));
    // One byte short is refused although every byte present is unchanged.
    EXPECT_FALSE(FrameAssembler::ChecksumOk(f.data(), f.size() - 1));
    // Flips a bit in the second payload byte, which the checksum covers.
    f[8] ^= 0x10;
    EXPECT_FALSE(FrameAssembler::ChecksumOk(f.data(), f.size()));
}

} // namespace
