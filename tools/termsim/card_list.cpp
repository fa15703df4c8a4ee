/*
 * Parses a card-list download into entries appended to the list and answers flag lookups by a
 * linear scan over them. A Download call adds every entry of its payload or none, and each entry
 * keeps its raw bytes beside the card number and flag read from them.
 */
#include "card_list.h"

#include <cstring>

namespace velk::termsim {

namespace {
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

CardList::Result CardList::Download(const uint8_t* payload, size_t size, size_t entryBytes) {
    if (size < kHeadBytes || entryBytes < 5 || entryBytes > 14) return Result::Malformed;
    const uint64_t n = Le32(payload);
    // n is 64-bit, so the size check cannot overflow; for example, 3 IC entries need exactly 8 +
    // 3*5 = 23 bytes.
    if (kHeadBytes + n * entryBytes != size) return Result::Malformed;
    if (entries_.size() + n > kCapacity) return Result::Full;
    lastField_ = Le32(payload + 4);
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = payload + kHeadBytes + i * entryBytes;
        Entry entry;
        entry.cardNo = Le32(e);
        entry.flag = e[entryBytes - 1];
        entry.id = entryBytes != 5;
        std::memcpy(entry.bytes.data(), e, entryBytes);
        entries_.push_back(entry);
    }
    return Result::Ok;
}

uint8_t CardList::Lookup(uint32_t cardNo) const {
    // With duplicate card numbers, the first entry's flag is returned.
    for (const Entry& e : entries_)
        if (e.cardNo == cardNo) return e.flag;
    return 0;
}

} // namespace velk::termsim
