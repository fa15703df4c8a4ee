// The DES itself: the published validation tables, the iterated test, and
// agreement with OpenSSL's DES-ECB on random keys and buffers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "cipher/des_cipher.h"
#include "des_vectors.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <random>
#include <vector>

namespace {

using velk::CDesCipher;
using velk::test::DesVector;
using Block = std::array<uint8_t, 8>;

Block ToBlock(uint64_t v) {
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return b;
}

// Enciphers and deciphers one vector through the cipher object.
void CheckVector(const DesVector& v) {
    CDesCipher c;
    const Block key = ToBlock(v.key);
    Block b = ToBlock(v.plain);
    ASSERT_EQ(c.Encrypt(key.data(), b.data(), 1), 1);
    EXPECT_EQ(b, ToBlock(v.cipher));
    ASSERT_EQ(c.Decrypt(key.data(), b.data(), 1), 1);
    EXPECT_EQ(b, ToBlock(v.plain));
}

TEST(Des, PublishedValidationTables) {
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE("variable plaintext " + std::to_string(i));
        CheckVector({0x0101010101010101ull, 1ull << (63 - i), velk::test::kVariablePlaintext[i]});
    }
    for (int i = 0; i < 56; ++i) {
        SCOPED_TRACE("variable key " + std::to_string(i));
        const int byte = i / 7;
        uint64_t key = 0x0101010101010101ull;
        key &= ~(0xFFull << (56 - 8 * byte));
        key |= static_cast<uint64_t>(0x80u >> (i % 7)) << (56 - 8 * byte);
        CheckVector({key, 0, velk::test::kVariableKey[i]});
    }
    for (const DesVector& v : velk::test::kPermutationOperation) {
        SCOPED_TRACE("permutation operation");
        CheckVector(v);
    }
    for (const DesVector& v : velk::test::kSubstitutionTable) {
        SCOPED_TRACE("substitution table");
        CheckVector(v);
    }
}

// X0 = 94 74 B8 E8 C7 3B CA 7D; X(i+1) = E(Xi, Xi) for even i, D(Xi, Xi) for odd i.
TEST(Des, IteratedTestReachesItsPublishedValue) {
    CDesCipher c;
    Block x = ToBlock(0x9474B8E8C73BCA7Dull);
    for (int i = 0; i < 16; ++i) {
        const Block key = x;
        if (i % 2 == 0) {
            c.Encrypt(key.data(), x.data(), 1);
        } else {
            c.Decrypt(key.data(), x.data(), 1);
        }
    }
    EXPECT_EQ(x, ToBlock(0x1B1A2DDB4C642438ull));
}

TEST(Des, ParityBitsOfTheKeyTakeNoPart) {
    CDesCipher c;
    Block key = ToBlock(0x133457799BBCDFF1ull);
    Block a = ToBlock(0x0123456789ABCDEFull);
    Block b = a;
    c.Encrypt(key.data(), a.data(), 1);
    for (auto& k : key)
        k ^= 0x01;
    c.Encrypt(key.data(), b.data(), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, ToBlock(0x85E813540F0AB405ull));
}

// Every length from 1 to 41 blocks, so groups of four, two and one block are
// all taken, with random keys and data in both directions.
TEST(Des, AgreesWithOpenSsl) {
    std::mt19937 rng(20240611);
    CDesCipher c;
    for (int blocks = 1; blocks <= 41; ++blocks) {
        for (int round = 0; round < 6; ++round) {
            DES_cblock key;
            for (auto& k : key)
                k = static_cast<uint8_t>(rng());
            std::vector<uint8_t> data(8 * static_cast<size_t>(blocks));
            for (auto& d : data)
                d = static_cast<uint8_t>(rng());
            DES_key_schedule ks;
            DES_set_key_unchecked(&key, &ks);
            std::vector<uint8_t> expected = data;
            for (size_t at = 0; at < expected.size(); at += 8) {
                auto* block = reinterpret_cast<DES_cblock*>(expected.data() + at);
                DES_ecb_encrypt(block, block, &ks, DES_ENCRYPT);
            }
            std::vector<uint8_t> ours = data;
            ASSERT_EQ(c.Encrypt(key, ours.data(), blocks), 1);
            ASSERT_EQ(ours, expected) << blocks << " blocks";
            ASSERT_EQ(c.Decrypt(key, ours.data(), blocks), 1);
            ASSERT_EQ(ours, data) << blocks << " blocks";
        }
    }
}

} // namespace
