// The terminal's card list (black or white): entries downloaded as IC entries
// (5 bytes) or ID entries (14 bytes). This terminal reads an entry as the
// card number (4 bytes, little-endian) first and a flag byte last (1 black,
// 2 white); the bytes between are kept as they came. Pure; not thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::termsim {

class CardList {
  public:
    static constexpr size_t kCapacity = 20000;
    static constexpr size_t kHeadBytes = 8; // entry count, then a field kept as it came

    struct Entry {
        uint32_t cardNo = 0;
        uint8_t flag = 0;
        bool id = false; // an ID entry, else an IC entry
        std::array<uint8_t, 14> bytes{};
    };

    enum class Result { Ok, Malformed, Full };
    // Takes a download payload of entries of entryBytes each.
    Result Download(const uint8_t* payload, size_t size, size_t entryBytes);
    // The flag of the card's entry, 0 when it is not listed.
    uint8_t Lookup(uint32_t cardNo) const;
    size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    uint32_t LastField() const { return lastField_; }

  private:
    std::vector<Entry> entries_;
    uint32_t lastField_ = 0;
};

} // namespace velk::termsim
