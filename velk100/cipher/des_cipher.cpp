#include "cipher/des_cipher.h"

#include "cipher/des_tables.h"

#include <climits>
#include <cstring>

namespace velk {

namespace {

using des::kRounds;

// Largest count whose byte size still fits a 32-bit signed count.
constexpr int32_t kMaxBlocks = INT32_MAX / static_cast<int32_t>(CDesCipher::kBlockBytes);

inline uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Exchanges the bits of a selected by m << n with the bits of b selected by m.
inline void SwapBits(uint32_t& a, uint32_t& b, int n, uint32_t m) {
    const uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// The initial permutation, leaving both halves in the rotated layout.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
    SwapBits(l, r, 4, 0x0F0F0F0F);
    SwapBits(l, r, 16, 0x0000FFFF);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(r, l, 8, 0x00FF00FF);
    r = Rotr(r, 31);
    const uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    l = Rotr(l, 31);
}

// The inverse of InitialPermutation.
inline void FinalPermutation(uint32_t& l, uint32_t& r) {
    l = Rotr(l, 1);
    const uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    r = Rotr(r, 1);
    SwapBits(r, l, 8, 0x00FF00FF);
    SwapBits(r, l, 2, 0x33333333);
    SwapBits(l, r, 16, 0x0000FFFF);
    SwapBits(l, r, 4, 0x0F0F0F0F);
}

// The round function of a half in the rotated layout with one round key.
inline uint32_t F(uint32_t h, uint32_t k0, uint32_t k1) {
    const auto& sp = des::kSpTables.sp;
    const uint32_t a = Rotr(h, 4) ^ k0;
    const uint32_t b = h ^ k1;
    // A balanced tree keeps the chain from the last look-up short.
    return ((sp[0][(a >> 24) & 0x3F] ^ sp[2][(a >> 16) & 0x3F]) ^
            (sp[4][(a >> 8) & 0x3F] ^ sp[6][a & 0x3F])) ^
           ((sp[1][(b >> 24) & 0x3F] ^ sp[3][(b >> 16) & 0x3F]) ^
            (sp[5][(b >> 8) & 0x3F] ^ sp[7][b & 0x3F]));
}

// N blocks side by side: their rounds are independent, so the table look-ups
// of one block overlap those of the others.
template <int N> inline void CryptGroup(const uint32_t* keys, uint8_t* p) {
    uint32_t l[N];
    uint32_t r[N];
    for (int n = 0; n < N; ++n) {
        l[n] = LoadBe32(p + 8 * n);
        r[n] = LoadBe32(p + 8 * n + 4);
        InitialPermutation(l[n], r[n]);
    }
    for (int i = 0; i < 2 * kRounds; i += 4) {
        for (int n = 0; n < N; ++n)
            l[n] ^= F(r[n], keys[i], keys[i + 1]);
        for (int n = 0; n < N; ++n)
            r[n] ^= F(l[n], keys[i + 2], keys[i + 3]);
    }
    for (int n = 0; n < N; ++n) {
        FinalPermutation(r[n], l[n]);
        StoreBe32(p + 8 * n, r[n]);
        StoreBe32(p + 8 * n + 4, l[n]);
    }
}

bool BlocksOk(const uint8_t* key8, const uint8_t* buffer, int32_t blocks) {
    return key8 != nullptr && buffer != nullptr && blocks >= 1 && blocks <= kMaxBlocks;
}

} // namespace

void CDesCipher::CryptBlocks(uint8_t* buffer, size_t blocks) const {
    size_t i = 0;
    for (; i + 4 <= blocks; i += 4)
        CryptGroup<4>(m_Keys, buffer + 8 * i);
    if (i + 2 <= blocks) {
        CryptGroup<2>(m_Keys, buffer + 8 * i);
        i += 2;
    }
    if (i < blocks) CryptGroup<1>(m_Keys, buffer + 8 * i);
}

int32_t CDesCipher::Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    if (!BlocksOk(key8, buffer, blocks)) return 0;
    SetKey(key8, Direction::Encrypt);
    CryptBlocks(buffer, static_cast<size_t>(blocks));
    return 1;
}

int32_t CDesCipher::Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    if (!BlocksOk(key8, buffer, blocks)) return 0;
    SetKey(key8, Direction::Decrypt);
    CryptBlocks(buffer, static_cast<size_t>(blocks));
    return 1;
}

int32_t CDesCipher::yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length) {
    if (key8 == nullptr || buffer == nullptr || length < 1) return 0;
    const size_t padded = PaddedSize(static_cast<size_t>(length));
    if (padded > static_cast<size_t>(INT32_MAX)) return 0;
    AppendPadding(buffer, static_cast<size_t>(length));
    SetKey(key8, Direction::Encrypt);
    CryptBlocks(buffer, padded / kBlockBytes);
    return 1;
}

int32_t CDesCipher::yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks,
                             int32_t* length) {
    if (!BlocksOk(key8, buffer, blocks)) return 0;
    SetKey(key8, Direction::Decrypt);
    CryptBlocks(buffer, static_cast<size_t>(blocks));
    if (length == nullptr) return 1;
    size_t data = 0;
    if (!StripPadding(buffer, static_cast<size_t>(blocks) * kBlockBytes, data)) return 0;
    *length = static_cast<int32_t>(data);
    return 1;
}

void AppendPadding(uint8_t* buffer, size_t length) {
    const auto fill = static_cast<uint8_t>(~buffer[length - 1]);
    std::memset(buffer + length, fill, PaddedSize(length) - length);
}

bool StripPadding(const uint8_t* data, size_t size, size_t& length) {
    if (data == nullptr || size == 0) return false;
    const uint8_t c = data[size - 1];
    size_t i = size - 1;
    while (i > 0 && data[i] == c)
        --i;
    if (data[i] != static_cast<uint8_t>(~c)) return false;
    // AppendPadding writes 1 to 8 bytes; a longer run is no padding of ours.
    if (size - 1 - i > CDesCipher::kBlockBytes) return false;
    length = i + 1;
    return true;
}

} // namespace velk
