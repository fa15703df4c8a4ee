// MIFARE Classic access conditions: the three access bytes of a sector
// trailer (bytes 6-8) hold C1, C2 and C3 for each of the sector's four blocks,
// each also stored inverted. Decoding checks the inverted copies; the tables
// say which key may do what. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace velk::termsim {

enum class KeyType : uint8_t { A = 0, B = 1 };

// Which key an access condition allows.
enum class Allow : uint8_t { Never, KeyA, KeyB, KeyAB };

// C1 C2 C3 of one block as a number 0-7 (C1 is the most significant bit).
using Condition = uint8_t;

struct AccessBits {
    std::array<Condition, 4> blocks{}; // blocks 0-2 data, block 3 the trailer

    // Decodes bytes 6-8 of a trailer; nothing when an inverted copy disagrees.
    static std::optional<AccessBits> Decode(const uint8_t* bytes3);
    // Encodes the four conditions into three bytes (with the inverted copies).
    std::array<uint8_t, 3> Encode() const;
};

struct DataRights {
    Allow read, write, increment, decrement; // decrement also covers transfer and restore
};
struct TrailerRights {
    Allow readKeyA, writeKeyA, readAccess, writeAccess, readKeyB, writeKeyB;
};

DataRights DataBlockRights(Condition c);
TrailerRights TrailerBlockRights(Condition c);

// Whether key B can be read from the trailer; such a key B cannot serve for
// authentication, so nothing is granted to it.
bool KeyBReadable(Condition trailer);

// Whether `key` is granted `allow`, given the trailer's condition.
bool Granted(Allow allow, KeyType key, Condition trailer);

// The access bytes of a fresh card: every block open to key A, key B readable.
constexpr std::array<uint8_t, 4> kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

} // namespace velk::termsim
