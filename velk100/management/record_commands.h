// Record commands: fetch up to 20 of the records a terminal keeps, delete
// fetched ones, fetch again, clear the store. Each is one exchange over the
// transport of the session's mode. A record is 28 bytes; the library copies
// reply data whole and never looks inside a record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::mgmt {

constexpr size_t kRecordBytes = 28;
constexpr int32_t kMaxRecordCount = 20;

// *count in: records wanted (at most 20); out: whole records delivered.
// 0 with records, 128 when the terminal has none, 5 when size is smaller
// than the data, 7 for a count above 20 or a null pointer, else the exchange's code.
int32_t RecvRecord(CDatagram& s, int32_t address, int32_t* count, uint8_t* buffer, int32_t size);
// Tells the terminal to drop count fetched records. Serial: 0 once the frame
// is written (then a 100 ms pause), 1 when it cannot be; TCP: the status
// reply's result (0, 9 refused, 1, 3, 4, 6, ...). 7 for a count above 20.
int32_t DeleteRecord(CDatagram& s, int32_t address, int32_t count);
// 128 when data was copied, 0 when the terminal sent none, 5, 7, or the exchange's code.
int32_t Re_RecvRecord(CDatagram& s, int32_t address, int32_t value, uint8_t* buffer, int32_t size);
// Empties the terminal's store: the status reply's result.
int32_t ClearRecord(CDatagram& s, int32_t address);

} // namespace velk::mgmt
