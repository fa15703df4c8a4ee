// The fields of a 28-byte record as the system's terminals fill it (the
// library itself never looks inside a record): bytes 0-3 the record's
// sequence number (low byte first), 4-7 the card's serial number, 8-14 the
// terminal's clock in BCD (year in two bytes, month, day, hour, minute,
// second) and 15 the kind of event. A clock that is not a sound BCD date and
// time (a terminal that leaves it empty) is not shown, nor is the kind then.
// Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::cli {

constexpr size_t kRecordBytes = 28;

struct RecordFields {
    uint32_t sequence = 0;
    std::string card; // 8 hex digits
    std::string time; // "YYYY-MM-DD hh:mm:ss", empty when the clock bytes are not one
    int kind = -1;    // -1 with no time
    std::string hex;  // all 28 bytes
};

RecordFields DecodeRecord(const uint8_t* record);
// "sequence 1, card 1A2B3C4D, time 2024-01-01 08:00:00, kind 1, data 0100..."
std::string RecordText(const RecordFields& fields);
// {"sequence":1,"card":"1A2B3C4D","time":"...","kind":1,"data":"0100..."}
std::string RecordJson(const RecordFields& fields);

} // namespace velk::cli
