// The CSV file `velk records fetch` writes, without any I/O: the header, one
// line per 28-byte record (fields decoded where the record layout is known,
// then the raw record in hex), and reading a file back to continue it.
//
// The decoded columns are those of record_fields.h (the layout the terminals
// fill); card_no is the card's serial number read as a little-endian number,
// as the list commands take it. The raw column always holds the whole record.
#pragma once

#include "records/record_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk::cli {

constexpr size_t kRecordsPerFetch = 20; // the most one fetch delivers
using RecordBytes = std::array<uint8_t, kRecordBytes>;

// The first line of every records file, with its line end.
extern const char kRecordCsvHeader[];

// One line with its line end: sequence,card_sn,card_no,time,kind,raw. Time and
// kind are empty when the clock bytes are not a sound BCD date and time.
std::string FormatRecordLine(const RecordBytes& record);
// The record of a line (without its line end; a trailing '\r' is allowed): its
// last column must be 56 hex digits. False for anything else.
bool ParseRecordLine(std::string_view line, RecordBytes& out);

// Reads an existing records file as it comes, in pieces of any size.
class RecordFileScanner {
  public:
    void Feed(const char* data, size_t size);
    // After the last piece. False (see Error) when the file is not a records
    // file: another first line, a line that is not a record line.
    bool Finish();

    const std::string& Error() const { return error_; }
    // Bytes of whole lines: an unfinished last line (a write cut short) lies
    // behind them and is dropped. 0 when even the header is unfinished.
    uint64_t KeepBytes() const { return keepBytes_; }
    bool UnfinishedLine() const { return unfinished_; }
    uint64_t Records() const { return records_; }

  private:
    void TakeLine(std::string_view line);

    static constexpr size_t kMaxLine = 1024;
    std::string partial_;
    uint64_t offset_ = 0; // bytes fed
    uint64_t keepBytes_ = 0;
    uint64_t line_ = 0;
    uint64_t records_ = 0;
    bool unfinished_ = false;
    std::string error_;
};

} // namespace velk::cli
