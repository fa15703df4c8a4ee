// The records a terminal keeps until a host fetches and deletes them: 28-byte
// units, oldest first. Pure; not thread-safe (the simulator serialises access).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace velk::termsim {

class RecordStore {
  public:
    static constexpr size_t kRecordBytes = 28;
    static constexpr size_t kCapacity = 10000;
    using Record = std::array<uint8_t, kRecordBytes>;

    // Adds a record; false when the store is full.
    bool Add(const Record& record);
    // A card swipe record: the sequence number (4 bytes, low byte first), the
    // card's UID, the terminal's clock (BCD) and the kind 0x01 (card swiped).
    static Record SwipeRecord(uint32_t sequence, const uint8_t uid4[4], const uint8_t clock7[7]);
    // Adds a card swipe with the store's next sequence number.
    bool AddSwipe(const uint8_t uid4[4], const uint8_t clock7[7]);
    // Copies the first n records (fewer when fewer are kept, and no more than
    // fit capacity bytes) to out; returns the bytes copied.
    size_t Peek(size_t n, uint8_t* out, size_t capacity) const;
    // Drops the first n records (all when fewer are kept); returns how many went.
    size_t Drop(size_t n);
    void Clear() { records_.clear(); }
    size_t Size() const { return records_.size(); }
    const Record& At(size_t i) const { return records_.at(i); }

  private:
    std::deque<Record> records_;
    uint32_t sequence_ = 0;
};

} // namespace velk::termsim
