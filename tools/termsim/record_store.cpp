/*
 * Keeps records in a deque that is appended at the back and read and trimmed from the front, so
 * Peek and Drop always work on the oldest records. Add refuses new records once 10000 are held.
 */
#include "record_store.h"

#include <algorithm>
#include <cstring>

namespace velk::termsim {

bool RecordStore::Add(const Record& record) {
    if (records_.size() >= kCapacity) return false;
    records_.push_back(record);
    return true;
}

RecordStore::Record RecordStore::SwipeRecord(uint32_t sequence, const uint8_t uid4[4],
                                             const uint8_t clock7[7]) {
    // Value-initialised, so bytes 16-27 stay zero.
    Record r{};
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<uint8_t>(sequence >> (8 * i));
    std::memcpy(r.data() + 4, uid4, 4);
    std::memcpy(r.data() + 8, clock7, 7);
    r[15] = 0x01; // kind: card swiped, access granted
    return r;
}

bool RecordStore::AddSwipe(const uint8_t uid4[4], const uint8_t clock7[7]) {
    // The counter is pre-incremented, so the first swipe gets sequence number 1.
    return Add(SwipeRecord(++sequence_, uid4, clock7));
}

size_t RecordStore::Peek(size_t n, uint8_t* out, size_t capacity) const {
    // capacity counts whole records only; for example, 560 bytes allow 20.
    n = std::min({n, records_.size(), capacity / kRecordBytes});
    for (size_t i = 0; i < n; ++i)
        std::memcpy(out + i * kRecordBytes, records_[i].data(), kRecordBytes);
    return n * kRecordBytes;
}

size_t RecordStore::Drop(size_t n) {
    n = std::min(n, records_.size());
    records_.erase(records_.begin(), records_.begin() + static_cast<long>(n));
    return n;
}

} // namespace velk::termsim
