// A MIFARE Classic 1K card as a terminal's reader sees it: 16 sectors of 4
// blocks. Block 0 is the read-only manufacturer block that carries the serial
// number; the last block of each sector is its trailer (key A, access bytes,
// key B). Every access names a key of the block's sector, and the trailer's
// access conditions decide what that key may do. Pure.
#pragma once

#include "access_bits.h"

#include <array>
#include <cstdint>

namespace velk::termsim {

// Status the card operations report; 0 done, anything else refused.
enum class CardStatus : uint8_t {
    Ok = 0,
    NoCard = 0x01,        // no card on the reader
    AuthFailed = 0x02,    // the key does not match the sector's key
    AccessDenied = 0x03,  // the access conditions forbid it for this key
    NotValueBlock = 0x04, // purse operation on a block not in value-block form
    BadAddress = 0x05,    // block or sector number out of range
    BadAccessBits = 0x06, // a trailer write with inconsistent access bytes
    BadRequest = 0x07,    // malformed request (payload size, key selector)
};

const char* CardStatusText(CardStatus s);

class MifareCard {
  public:
    static constexpr int kSectors = 16;
    static constexpr int kBlocksPerSector = 4;
    static constexpr int kBlocks = kSectors * kBlocksPerSector;
    static constexpr int kBlockSize = 16;
    static constexpr int kSnSize = 6;
    using Block = std::array<uint8_t, kBlockSize>;
    using Key = std::array<uint8_t, 6>;

    // A card in transport state: keys A and B all FF, access bytes FF 07 80 69,
    // data blocks zero. Block 0: the 4-byte UID, its check byte, then maker bytes.
    explicit MifareCard(std::array<uint8_t, 4> uid = {0x1A, 0x2B, 0x3C, 0x4D});

    // The 6 bytes ReadCardSN reports: block 0 bytes 0-5.
    std::array<uint8_t, kSnSize> SerialNumber() const;

    CardStatus ReadBlock(int block, KeyType key, const uint8_t* key6, uint8_t* out16) const;
    CardStatus WriteBlock(int block, KeyType key, const uint8_t* key6, const uint8_t* in16);
    CardStatus Increment(int block, KeyType key, const uint8_t* key6, int32_t amount);
    CardStatus Decrement(int block, KeyType key, const uint8_t* key6, int32_t amount);
    // Writes the block in value-block form holding amount (needs write access).
    CardStatus InitValue(int block, KeyType key, const uint8_t* key6, int32_t amount);
    CardStatus ReadSector(int sector, KeyType key, const uint8_t* key6, uint8_t* out48) const;
    CardStatus WriteSector(int sector, KeyType key, const uint8_t* key6, const uint8_t* in48);
    CardStatus WriteTrailer(int sector, KeyType key, const uint8_t* key6, const uint8_t* in16);

    // Direct access without keys, for setting up and inspecting a card.
    const Block& Raw(int block) const { return blocks_[block]; }
    void SetRaw(int block, const Block& data) { blocks_[block] = data; }

    static bool IsTrailer(int block) { return block % kBlocksPerSector == kBlocksPerSector - 1; }
    static int TrailerOf(int block) { return block - block % kBlocksPerSector + 3; }
    // Value-block form: value, ~value, value, addr, ~addr, addr, ~addr.
    static bool IsValueBlock(const Block& b);
    static Block MakeValueBlock(int32_t value, uint8_t address);
    static int32_t ValueOf(const Block& b);

  private:
    // Checks the key against the block's sector; on success gives the
    // sector's decoded access conditions.
    CardStatus Authenticate(int block, KeyType key, const uint8_t* key6, AccessBits& bits) const;
    CardStatus ReadTrailer(int block, KeyType key, const AccessBits& bits, uint8_t* out16) const;
    CardStatus ChangeValue(int block, KeyType key, const uint8_t* key6, int32_t delta,
                           bool increment);

    std::array<Block, kBlocks> blocks_{};
};

} // namespace velk::termsim
