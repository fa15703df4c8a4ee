// The key schedule: one table entry per key byte, XORed together.
#include "cipher/des_cipher.h"
#include "cipher/des_tables.h"

namespace velk {

using des::kRounds;

// Round keys are the XOR of one table entry per key byte, each indexed by the byte shifted right
// by one so that its parity bit is dropped.
void CDesCipher::SetKey(const uint8_t* key8, Direction direction) {
    const auto& bits = des::kKeyTables.bits;
    uint64_t rk[kRounds];
    for (int r = 0; r < kRounds; ++r)
        rk[r] = bits[0][key8[0] >> 1][r];
    for (int i = 1; i < 8; ++i) {
        const uint64_t* e = bits[i][key8[i] >> 1];
        for (int r = 0; r < kRounds; ++r)
            rk[r] ^= e[r];
    }
    for (int r = 0; r < kRounds; ++r) {
        // A decrypt schedule holds the same round keys backwards, so its round 0 uses round key
        // 15.
        const uint64_t k = direction == Direction::Encrypt ? rk[r] : rk[kRounds - 1 - r];
        m_Keys[2 * r] = static_cast<uint32_t>(k >> 32);
        m_Keys[2 * r + 1] = static_cast<uint32_t>(k);
    }
}

} // namespace velk
