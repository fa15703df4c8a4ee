/*
 * Models the card's memory as 64 blocks of 16 bytes and answers each keyed operation the way a
 * reader would see it. Each keyed operation goes through Authenticate, which compares the supplied
 * key with the one stored in the sector's trailer and decodes that trailer's access bytes. The
 * decoded conditions then pass through DataBlockRights or TrailerBlockRights and Granted to decide
 * whether the key may read, write, increment or decrement. Trailer blocks are routed to
 * ReadTrailer and WriteTrailer, which handle key A, the access bytes and key B as separate parts.
 * The purse operations share MakeValueBlock, IsValueBlock and ValueOf to build, check and decode
 * value blocks.
 */
#include "mifare_card.h"

#include <cstring>

namespace velk::termsim {

namespace {

// Trailer layout: key A at bytes 0-5, the three access bytes plus the user byte at 6-9, key B at
// 10-15.
constexpr int kKeyBOffset = 10;
constexpr int kAccessOffset = 6;
constexpr int kAccessBytes = 4; // three access bytes and the user byte

// Range check shared by the block operations: 0 to 63 for 16 sectors of 4 blocks.
bool ValidBlock(int block) {
    return block >= 0 && block < MifareCard::kBlocks;
}

} // namespace

const char* CardStatusText(CardStatus s) {
    switch (s) {
    case CardStatus::Ok:
        return "done";
    case CardStatus::NoCard:
        return "no card on the reader";
    case CardStatus::AuthFailed:
        return "wrong key";
    case CardStatus::AccessDenied:
        return "access conditions forbid it";
    case CardStatus::NotValueBlock:
        return "block is not a value block";
    case CardStatus::BadAddress:
        return "no such block or sector";
    case CardStatus::BadAccessBits:
        return "inconsistent access bits";
    case CardStatus::BadRequest:
        return "malformed request";
    }
    // Reached only for a number cast to CardStatus that matches no enumerator.
    return "?";
}

MifareCard::MifareCard(std::array<uint8_t, 4> uid) {
    Block& maker = blocks_[0];
    std::memcpy(maker.data(), uid.data(), 4);
    // The check byte is the XOR of the four UID bytes; for the default UID 1A 2B 3C 4D it is 1A^2B
    // = 31, then 31^3C = 0D, then 0D^4D = 40.
    maker[4] = static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);
    maker[5] = 0x08; // SAK of a 1K card
    maker[6] = 0x04; // ATQA
    maker[7] = 0x00;
    // Bytes 8-15 get 0x68 through 0x6F.
    for (int i = 8; i < kBlockSize; ++i)
        maker[i] = static_cast<uint8_t>(0x60 + i);
    for (int s = 0; s < kSectors; ++s) {
        // Block 4s+3 is sector s's trailer, e.g. block 7 for sector 1; filling it with FF sets
        // both keys to FF before the access bytes are copied over bytes 6-9. Data blocks keep the
        // zeros from the blocks_ initializer.
        Block& t = blocks_[s * kBlocksPerSector + 3];
        t.fill(0xFF);
        std::memcpy(t.data() + kAccessOffset, kTransportAccess.data(), kAccessBytes);
    }
}

// Bytes 0-5 of block 0: the UID, its check byte and the SAK byte written by the constructor.
std::array<uint8_t, MifareCard::kSnSize> MifareCard::SerialNumber() const {
    std::array<uint8_t, kSnSize> sn{};
    std::memcpy(sn.data(), blocks_[0].data(), kSnSize);
    return sn;
}

// Checks the redundant copies: bytes 0-3 must equal bytes 8-11 and be the bitwise inverse of bytes
// 4-7, and the address must appear plain at 12 and 14 and inverted at 13 and 15.
bool MifareCard::IsValueBlock(const Block& b) {
    for (int i = 0; i < 4; ++i) {
        if (b[i] != b[8 + i] || b[i] != static_cast<uint8_t>(~b[4 + i])) return false;
    }
    return b[12] == b[14] && b[13] == b[15] && b[12] == static_cast<uint8_t>(~b[13]);
}

// Lays the value out low byte first; MakeValueBlock(100, 5) gives 64 00 00 00 9B FF FF FF 64 00 00
// 00 05 FA 05 FA, and a value of -1 gives FF FF FF FF 00 00 00 00 FF FF FF FF followed by the
// address bytes.
MifareCard::Block MifareCard::MakeValueBlock(int32_t value, uint8_t address) {
    Block b{};
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(v >> (8 * i));
        b[i] = byte;
        b[4 + i] = static_cast<uint8_t>(~byte);
        b[8 + i] = byte;
    }
    b[12] = address;
    b[13] = static_cast<uint8_t>(~address);
    b[14] = address;
    b[15] = static_cast<uint8_t>(~address);
    return b;
}

int32_t MifareCard::ValueOf(const Block& b) {
    // Reads only the first copy, low byte first. b[3] is widened to uint32_t before the 24-bit
    // shift, so a top byte of 0x80 or more does not shift into the sign bit of int.
    const uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return static_cast<int32_t>(v);
}

// Rejects an out-of-range block before indexing. It picks key A at trailer offset 0 or key B at
// offset 10 and treats a null key as a mismatch. bits is written only on success.
CardStatus MifareCard::Authenticate(int block, KeyType key, const uint8_t* key6,
                                    AccessBits& bits) const {
    if (!ValidBlock(block)) return CardStatus::BadAddress;
    const Block& trailer = blocks_[TrailerOf(block)];
    const uint8_t* stored = trailer.data() + (key == KeyType::A ? 0 : kKeyBOffset);
    if (key6 == nullptr || std::memcmp(stored, key6, 6) != 0) return CardStatus::AuthFailed;
    auto decoded = AccessBits::Decode(trailer.data() + kAccessOffset);
    if (!decoded) return CardStatus::AccessDenied; // a sector with broken access bits is dead
    bits = *decoded;
    return CardStatus::Ok;
}

// Called only with a trailer index that Authenticate has already range-checked, and rights come
// from the trailer's own condition. Key A bytes always come back zero. The access bytes are copied
// once read access is granted, and key B only when readKeyB is granted too; otherwise key B stays
// zero.
CardStatus MifareCard::ReadTrailer(int block, KeyType key, const AccessBits& bits,
                                   uint8_t* out16) const {
    const Condition t = bits.blocks[3];
    const TrailerRights r = TrailerBlockRights(t);
    if (!Granted(r.readAccess, key, t)) return CardStatus::AccessDenied;
    const Block& trailer = blocks_[block];
    std::memset(out16, 0, kBlockSize); // key A never reads back
    std::memcpy(out16 + kAccessOffset, trailer.data() + kAccessOffset, kAccessBytes);
    if (Granted(r.readKeyB, key, t))
        std::memcpy(out16 + kKeyBOffset, trailer.data() + kKeyBOffset, 6);
    return CardStatus::Ok;
}

CardStatus MifareCard::ReadBlock(int block, KeyType key, const uint8_t* key6,
                                 uint8_t* out16) const {
    AccessBits bits;
    if (auto s = Authenticate(block, key, key6, bits); s != CardStatus::Ok) return s;
    // Trailers take their rights from the trailer condition, not from a data-block condition, so
    // they are handed to ReadTrailer.
    if (IsTrailer(block)) return ReadTrailer(block, key, bits, out16);
    const Condition t = bits.blocks[3];
    // block % 4 picks this data block's own entry, 0 to 2, in the sector's decoded conditions.
    if (!Granted(DataBlockRights(bits.blocks[block % kBlocksPerSector]).read, key, t))
        return CardStatus::AccessDenied;
    std::memcpy(out16, blocks_[block].data(), kBlockSize);
    return CardStatus::Ok;
}

CardStatus MifareCard::WriteBlock(int block, KeyType key, const uint8_t* key6,
                                  const uint8_t* in16) {
    // The range check comes first here because a trailer is handed to WriteTrailer by sector
    // number before any authentication; for example, block 7 becomes sector 1.
    if (!ValidBlock(block)) return CardStatus::BadAddress;
    if (IsTrailer(block)) return WriteTrailer(block / kBlocksPerSector, key, key6, in16);
    AccessBits bits;
    if (auto s = Authenticate(block, key, key6, bits); s != CardStatus::Ok) return s;
    // Authentication runs before this check, so a wrong key on block 0 reports AuthFailed rather
    // than AccessDenied.
    if (block == 0) return CardStatus::AccessDenied; // manufacturer block
    const Condition t = bits.blocks[3];
    if (!Granted(DataBlockRights(bits.blocks[block % kBlocksPerSector]).write, key, t))
        return CardStatus::AccessDenied;
    std::memcpy(blocks_[block].data(), in16, kBlockSize);
    return CardStatus::Ok;
}

// Shared by Increment and Decrement. The checks run in order: authentication, refusal of block 0
// and trailers, the increment or decrement right, then the value-block form. The block is left
// untouched unless all of them pass.
CardStatus MifareCard::ChangeValue(int block, KeyType key, const uint8_t* key6, int32_t delta,
                                   bool increment) {
    AccessBits bits;
    if (auto s = Authenticate(block, key, key6, bits); s != CardStatus::Ok) return s;
    if (block == 0 || IsTrailer(block)) return CardStatus::AccessDenied;
    const Condition t = bits.blocks[3];
    const DataRights r = DataBlockRights(bits.blocks[block % kBlocksPerSector]);
    if (!Granted(increment ? r.increment : r.decrement, key, t)) return CardStatus::AccessDenied;
    Block& b = blocks_[block];
    if (!IsValueBlock(b)) return CardStatus::NotValueBlock;
    // Two's complement arithmetic, as the card's 32-bit value register does it.
    const uint32_t v = static_cast<uint32_t>(ValueOf(b));
    const uint32_t d = static_cast<uint32_t>(delta);
    // Unsigned arithmetic wraps modulo 2^32: incrementing 0x7FFFFFFF by 1 gives -2147483648, and a
    // negative delta moves the other way, so Increment by -5 equals Decrement by 5. The stored
    // address byte b[12] is kept.
    b = MakeValueBlock(static_cast<int32_t>(increment ? v + d : v - d), b[12]);
    return CardStatus::Ok;
}

CardStatus MifareCard::Increment(int block, KeyType key, const uint8_t* key6, int32_t amount) {
    return ChangeValue(block, key, key6, amount, true);
}

CardStatus MifareCard::Decrement(int block, KeyType key, const uint8_t* key6, int32_t amount) {
    return ChangeValue(block, key, key6, amount, false);
}

// Trailers are refused here because WriteBlock would otherwise pass the value-block bytes on as a
// trailer write.
CardStatus MifareCard::InitValue(int block, KeyType key, const uint8_t* key6, int32_t amount) {
    if (!ValidBlock(block)) return CardStatus::BadAddress;
    if (IsTrailer(block)) return CardStatus::AccessDenied;
    // The block number becomes the address byte, so block 5 gets 05 FA 05 FA. Refusing block 0 and
    // checking the write right are left to WriteBlock.
    const Block b = MakeValueBlock(amount, static_cast<uint8_t>(block));
    return WriteBlock(block, key, key6, b.data());
}

// Authenticates against the sector's first block, which shares the trailer. All three data blocks
// must be readable before any is copied, so out48 is untouched on refusal, and the trailer is
// never included.
CardStatus MifareCard::ReadSector(int sector, KeyType key, const uint8_t* key6,
                                  uint8_t* out48) const {
    if (sector < 0 || sector >= kSectors) return CardStatus::BadAddress;
    const int first = sector * kBlocksPerSector;
    AccessBits bits;
    if (auto s = Authenticate(first, key, key6, bits); s != CardStatus::Ok) return s;
    const Condition t = bits.blocks[3];
    for (int i = 0; i < 3; ++i) {
        if (!Granted(DataBlockRights(bits.blocks[i]).read, key, t)) return CardStatus::AccessDenied;
    }
    for (int i = 0; i < 3; ++i)
        std::memcpy(out48 + i * kBlockSize, blocks_[first + i].data(), kBlockSize);
    return CardStatus::Ok;
}

CardStatus MifareCard::WriteSector(int sector, KeyType key, const uint8_t* key6,
                                   const uint8_t* in48) {
    if (sector < 0 || sector >= kSectors) return CardStatus::BadAddress;
    const int first = sector * kBlocksPerSector;
    AccessBits bits;
    if (auto s = Authenticate(first, key, key6, bits); s != CardStatus::Ok) return s;
    if (sector == 0) return CardStatus::AccessDenied; // would overwrite the manufacturer block
    const Condition t = bits.blocks[3];
    // Every data block's write right is checked before the first copy, so the three blocks are
    // written together or not at all.
    for (int i = 0; i < 3; ++i) {
        if (!Granted(DataBlockRights(bits.blocks[i]).write, key, t))
            return CardStatus::AccessDenied;
    }
    for (int i = 0; i < 3; ++i)
        std::memcpy(blocks_[first + i].data(), in48 + i * kBlockSize, kBlockSize);
    return CardStatus::Ok;
}

// Each part of the trailer (key A, access bytes with the user byte, key B) is
// written only where the conditions let this key write it; the others keep
// their value. A write that may change nothing is refused, and so are new
// access bytes whose inverted copies disagree (a real card would lock the
// sector for good).
CardStatus MifareCard::WriteTrailer(int sector, KeyType key, const uint8_t* key6,
                                    const uint8_t* in16) {
    // Checked before computing block 4*sector+3; for example, sector 2 gives block 11.
    if (sector < 0 || sector >= kSectors) return CardStatus::BadAddress;
    const int block = sector * kBlocksPerSector + 3;
    AccessBits bits;
    if (auto s = Authenticate(block, key, key6, bits); s != CardStatus::Ok) return s;
    const Condition t = bits.blocks[3];
    const TrailerRights r = TrailerBlockRights(t);
    const bool keyA = Granted(r.writeKeyA, key, t);
    const bool access = Granted(r.writeAccess, key, t);
    const bool keyB = Granted(r.writeKeyB, key, t);
    if (!keyA && !access && !keyB) return CardStatus::AccessDenied;
    // The new access bytes are decoded before anything is copied, so a BadAccessBits refusal
    // leaves the whole trailer as it was, including any key this key was allowed to write.
    if (access && !AccessBits::Decode(in16 + kAccessOffset)) return CardStatus::BadAccessBits;
    Block& trailer = blocks_[block];
    // A part without the right keeps its stored bytes, and the call still returns Ok.
    if (keyA) std::memcpy(trailer.data(), in16, 6);
    if (access) std::memcpy(trailer.data() + kAccessOffset, in16 + kAccessOffset, kAccessBytes);
    if (keyB) std::memcpy(trailer.data() + kKeyBOffset, in16 + kKeyBOffset, 6);
    return CardStatus::Ok;
}

} // namespace velk::termsim
