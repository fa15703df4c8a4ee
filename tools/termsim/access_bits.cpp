/*
 * Converts between three access-condition bytes and a 3-bit Condition for each of four blocks, and
 * maps a Condition to the rights it grants. Block i's Condition is C1<<2 | C2<<1 | C3, where C1,
 * C2 and C3 are bit i of three nibbles. Each nibble is stored once plain and once inverted.
 * Granted combines one right with the trailer's Condition to decide access for one key.
 */
#include "access_bits.h"

namespace velk::termsim {

// Reads b[0] to b[2]; returns nullopt unless every inverted nibble is the complement of its plain
// one.
std::optional<AccessBits> AccessBits::Decode(const uint8_t* b) {
    const uint8_t c1 = b[1] >> 4;
    const uint8_t c2 = b[2] & 0x0F;
    const uint8_t c3 = b[2] >> 4;
    const bool inverted = (b[0] & 0x0F) == (~c1 & 0x0F) && (b[0] >> 4) == (~c2 & 0x0F) &&
                          (b[1] & 0x0F) == (~c3 & 0x0F);
    if (!inverted) return std::nullopt;
    AccessBits bits;
    for (int i = 0; i < 4; ++i) {
        bits.blocks[i] = static_cast<Condition>((((c1 >> i) & 1) << 2) | (((c2 >> i) & 1) << 1) |
                                                ((c3 >> i) & 1));
    }
    return bits;
}

// Example: blocks 0 to 2 at Condition 0 and block 3 at 1 give c1 = 0, c2 = 0 and c3 = 8, so the
// bytes FF 07 80; Decode turns these back into the same Conditions.
std::array<uint8_t, 3> AccessBits::Encode() const {
    uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int i = 0; i < 4; ++i) {
        c1 |= static_cast<uint8_t>(((blocks[i] >> 2) & 1) << i);
        c2 |= static_cast<uint8_t>(((blocks[i] >> 1) & 1) << i);
        c3 |= static_cast<uint8_t>((blocks[i] & 1) << i);
    }
    return {static_cast<uint8_t>(((~c2 & 0x0F) << 4) | (~c1 & 0x0F)),
            static_cast<uint8_t>((c1 << 4) | (~c3 & 0x0F)), static_cast<uint8_t>((c3 << 4) | c2)};
}

DataRights DataBlockRights(Condition c) {
    using enum Allow;
    // Only the low three bits choose the case.
    switch (c & 7) {
    case 0:
        return {KeyAB, KeyAB, KeyAB, KeyAB}; // transport configuration
    case 1:
        return {KeyAB, Never, Never, KeyAB}; // value block, decrement only
    case 2:
        return {KeyAB, Never, Never, Never}; // read-only
    case 3:
        return {KeyB, KeyB, Never, Never};
    case 4:
        return {KeyAB, KeyB, Never, Never};
    case 5:
        return {KeyB, Never, Never, Never};
    case 6:
        return {KeyAB, KeyB, KeyB, KeyAB}; // value block
    default:
        return {Never, Never, Never, Never};
    }
}

TrailerRights TrailerBlockRights(Condition c) {
    using enum Allow;
    switch (c & 7) {
    case 0:
        return {Never, KeyA, KeyA, Never, KeyA, KeyA};
    case 1:
        return {Never, KeyA, KeyA, KeyA, KeyA, KeyA}; // transport configuration
    case 2:
        return {Never, Never, KeyA, Never, KeyA, Never};
    case 3:
        return {Never, KeyB, KeyAB, KeyB, Never, KeyB};
    case 4:
        return {Never, KeyB, KeyAB, Never, Never, KeyB};
    case 5:
        return {Never, Never, KeyAB, KeyB, Never, Never};
    case 6:
        return {Never, Never, KeyAB, Never, Never, Never};
    default:
        return {Never, Never, KeyAB, Never, Never, Never};
    }
}

bool KeyBReadable(Condition trailer) {
    return TrailerBlockRights(trailer).readKeyB != Allow::Never;
}

bool Granted(Allow allow, KeyType key, Condition trailer) {
    // Under a trailer Condition whose readKeyB is not Never, key B is refused for every right
    // before allow is looked at.
    if (key == KeyType::B && KeyBReadable(trailer)) return false;
    switch (allow) {
    case Allow::KeyA:
        return key == KeyType::A;
    case Allow::KeyB:
        return key == KeyType::B;
    case Allow::KeyAB:
        return true;
    default:
        return false;
    }
}

} // namespace velk::termsim
