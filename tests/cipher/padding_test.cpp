// The padded cipher functions and the argument rules of all four: round
// trips, the padding's shape, unsound padding, refused arguments and counts
// too large for their byte size. Guard bytes around every buffer show that
// nothing is touched outside it.
#include "cipher/des_cipher.h"
#include "velk100.h"

#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using velk::CDesCipher;
using velk::PaddedSize;
using Bytes = std::vector<uint8_t>;

// Exercises the four CDesCipher calls and the padding helpers PaddedSize and StripPadding
// directly, then the exported functions that reach a session's cipher object. Guarded puts
// kGuardBytes of kGuard on each side of a buffer, so writes past either end are caught. The padded
// form appends one to eight bytes, each the complement of the last data byte. PaddedSize gives the
// next multiple of eight strictly above the length, and yDecrypt checks that shape before
// reporting the data length.
const uint8_t kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// A buffer of `size` bytes with guard bytes on both sides.
struct Guarded {
    // The vector holds the payload and both guard regions, every byte set to kGuard at first.
    explicit Guarded(size_t size) : all(size + 2 * kGuardBytes, kGuard) {}
    uint8_t* data() { return all.data() + kGuardBytes; }
    Bytes Contents(size_t n) const {
        // Reads only the first n payload bytes, never the guards.
        return Bytes(all.begin() + kGuardBytes, all.begin() + static_cast<long>(kGuardBytes + n));
    }
    // size must be the payload size the buffer was made with, or the upper guard is looked for in
    // the wrong place.
    bool GuardsIntact(size_t size) const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (all[i] != kGuard || all[kGuardBytes + size + i] != kGuard) return false;
        return true;
    }
    Bytes all;
};

TEST(Padding, RoundTripsEveryLengthAndLastByte) {
    CDesCipher c;
    for (uint8_t last : {0x00, 0x7F, 0x80, 0xFF}) {
        for (int length = 1; length <= 64; ++length) {
            SCOPED_TRACE(::testing::Message() << "length " << length << " last " << int(last));
            // For length 5 this is 8 and for length 8 it is 16, so there is always room for at
            // least one padding byte.
            const size_t padded = PaddedSize(static_cast<size_t>(length));
            Guarded buf(padded);
            for (int i = 0; i < length; ++i)
                buf.data()[i] = static_cast<uint8_t>(i * 37 + 11);
            // The last data byte is set directly because the padding is its complement; the four
            // values cover both ends of the byte range.
            buf.data()[length - 1] = last;
            const Bytes data = buf.Contents(static_cast<size_t>(length));
            ASSERT_EQ(c.yEncrypt(kKey, buf.data(), length), 1);
            ASSERT_TRUE(buf.GuardsIntact(padded));

            Bytes plain = buf.Contents(padded);
            // A plain Decrypt of the whole padded buffer shows the padding: for length 5 and last
            // byte 0x00, three bytes of 0xFF follow the data.
            ASSERT_EQ(c.Decrypt(kKey, plain.data(), static_cast<int32_t>(padded / 8)), 1);
            const Bytes padding(padded - static_cast<size_t>(length), static_cast<uint8_t>(~last));
            EXPECT_EQ(Bytes(plain.begin() + length, plain.end()), padding);

            int32_t out = -1;
            // yDecrypt takes a count of blocks, not bytes, and writes the data length that remains
            // once the padding is stripped.
            ASSERT_EQ(c.yDecrypt(kKey, buf.data(), static_cast<int32_t>(padded / 8), &out), 1);
            EXPECT_EQ(out, length);
            EXPECT_EQ(buf.Contents(static_cast<size_t>(length)), data);
            ASSERT_TRUE(buf.GuardsIntact(padded));
        }
    }
}

TEST(Padding, LengthsOfWholeBlocksGainABlock) {
    // A length that is already a multiple of eight gains a whole block of padding.
    EXPECT_EQ(PaddedSize(5), 8u);
    EXPECT_EQ(PaddedSize(8), 16u);
    EXPECT_EQ(PaddedSize(16), 24u);
}

TEST(Padding, UnsoundPaddingIsRefusedAndLeavesTheLengthAlone) {
    struct Case {
        const char* name;
        Bytes plain;
    };
    // Each plaintext is enciphered before yDecrypt sees it. 0xDF is the complement of 0x20, so the
    // runs of 9 and 15 are refused for their length alone.
    const Case cases[] = {
        {"eight equal bytes", Bytes(8, 0x42)},
        {"sixteen equal bytes", Bytes(16, 0x00)},
        {"no complement before the run", {1, 2, 3, 4, 5, 0x10, 0x20, 0x20}},
        {"complement of another byte", {1, 2, 3, 4, 5, 6, 0xDE, 0x20}},
        // Padding is 1 to 8 bytes: a longer run of them is refused.
        {"a run of 9",
         {1, 2, 3, 4, 5, 6, 0xDF, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {"a run of 15",
         {0xDF, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
          0x20}},
    };
    CDesCipher c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes buf = k.plain;
        const int32_t blocks = static_cast<int32_t>(buf.size() / 8);
        c.Encrypt(kKey, buf.data(), blocks);
        int32_t out = 777;
        // When the padding is refused, out keeps its old value while the buffer is still left
        // deciphered.
        EXPECT_EQ(c.yDecrypt(kKey, buf.data(), blocks, &out), 0);
        EXPECT_EQ(out, 777);
        EXPECT_EQ(buf, k.plain); // deciphered all the same
    }
    // Without a length output the padding is not judged.
    Bytes buf(8, 0x42);
    c.Encrypt(kKey, buf.data(), 1);
    EXPECT_EQ(c.yDecrypt(kKey, buf.data(), 1, nullptr), 1);
    EXPECT_EQ(buf, Bytes(8, 0x42));
}

TEST(Padding, StripPaddingReadsOnlyWhatItIsGiven) {
    size_t length = 99;
    // A null pointer, a size of 0 and a single byte with nothing before it to be its complement
    // all fail.
    EXPECT_FALSE(velk::StripPadding(nullptr, 8, length));
    const uint8_t one[1] = {0x00};
    EXPECT_FALSE(velk::StripPadding(one, 0, length));
    EXPECT_FALSE(velk::StripPadding(one, 1, length));
    const uint8_t two[2] = {0xFF, 0x00};
    // 0x00 is a run of one padding byte and 0xFF is its complement, so the complement stays as
    // data and the length is 1.
    ASSERT_TRUE(velk::StripPadding(two, 2, length));
    EXPECT_EQ(length, 1u);
}

// Null pointers, counts below 1 and counts whose byte size overflows a
// 32-bit count: 0, and nothing is touched.
TEST(Padding, RefusedArgumentsTouchNothing) {
    CDesCipher c;
    Guarded buf(8);
    int32_t out = 5;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    };
    uint8_t* b = buf.data();
    // INT32_MAX / 8 + 1 blocks is the first count whose byte size, 2^31, no longer fits in
    // int32_t. For yEncrypt, INT32_MAX - 7 bytes is a multiple of eight, so padding adds a block
    // and again reaches 2^31.
    const Case cases[] = {
        {"Encrypt null key", [&] { return c.Encrypt(nullptr, b, 1); }},
        {"Encrypt null buffer", [&] { return c.Encrypt(kKey, nullptr, 1); }},
        {"Encrypt 0", [&] { return c.Encrypt(kKey, b, 0); }},
        {"Encrypt -1", [&] { return c.Encrypt(kKey, b, -1); }},
        {"Encrypt overflowing", [&] { return c.Encrypt(kKey, b, INT32_MAX); }},
        {"Encrypt first overflowing", [&] { return c.Encrypt(kKey, b, INT32_MAX / 8 + 1); }},
        {"Decrypt null key", [&] { return c.Decrypt(nullptr, b, 1); }},
        {"Decrypt 0", [&] { return c.Decrypt(kKey, b, 0); }},
        {"Decrypt overflowing", [&] { return c.Decrypt(kKey, b, INT32_MAX / 8 + 1); }},
        {"yEncrypt null buffer", [&] { return c.yEncrypt(kKey, nullptr, 3); }},
        {"yEncrypt 0", [&] { return c.yEncrypt(kKey, b, 0); }},
        {"yEncrypt -8", [&] { return c.yEncrypt(kKey, b, -8); }},
        {"yEncrypt overflowing", [&] { return c.yEncrypt(kKey, b, INT32_MAX); }},
        {"yEncrypt first overflowing", [&] { return c.yEncrypt(kKey, b, INT32_MAX - 7); }},
        {"yDecrypt null key", [&] { return c.yDecrypt(nullptr, b, 1, &out); }},
        {"yDecrypt 0", [&] { return c.yDecrypt(kKey, b, 0, &out); }},
        {"yDecrypt -1", [&] { return c.yDecrypt(kKey, b, -1, &out); }},
        {"yDecrypt overflowing", [&] { return c.yDecrypt(kKey, b, INT32_MAX, &out); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The buffer is refilled before each call, so a write by any refused call shows.
        std::memset(b, 0x3C, 8);
        EXPECT_EQ(k.call(), 0);
        EXPECT_EQ(buf.Contents(8), Bytes(8, 0x3C));
        EXPECT_TRUE(buf.GuardsIntact(8));
        EXPECT_EQ(out, 5);
    }
}

// The exports reach the session's cipher object and answer 0 without a session.
TEST(Padding, ExportsNeedASession) {
    // CloseVelk first makes sure no session is left open from an earlier test.
    CloseVelk();
    Bytes buf(16, 0x61);
    int32_t out = 3;
    EXPECT_EQ(Encrypt(kKey, buf.data(), 1), 0);
    EXPECT_EQ(Decrypt(kKey, buf.data(), 1), 0);
    EXPECT_EQ(yEncrypt(kKey, buf.data(), 3), 0);
    EXPECT_EQ(yDecrypt(kKey, buf.data(), 1, &out), 0);
    EXPECT_EQ(buf, Bytes(16, 0x61));
    EXPECT_EQ(out, 3);

    ASSERT_EQ(OpenVelk(0, 1), 1);
    const Bytes record = {'r', 'e', 'c', 'o', 'r', 'd', ' ', '4', '2'};
    Bytes data = record;
    // The nine-byte record needs a 16-byte buffer; yEncrypt is given the record's length, not the
    // buffer's size.
    data.resize(PaddedSize(record.size()));
    ASSERT_EQ(yEncrypt(kKey, data.data(), static_cast<int32_t>(record.size())), 1);
    Bytes direct = record;
    direct.resize(data.size());
    CDesCipher c;
    c.yEncrypt(kKey, direct.data(), static_cast<int32_t>(record.size()));
    EXPECT_EQ(data, direct);
    // Two blocks are deciphered, and out receives 9, the record's length.
    ASSERT_EQ(yDecrypt(kKey, data.data(), static_cast<int32_t>(data.size() / 8), &out), 1);
    EXPECT_EQ(out, static_cast<int32_t>(record.size()));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + out), record);
    CloseVelk();
}

} // namespace
