/*
 * Writes the records CSV and reads it back, taking the decoded columns from DecodeRecord and the
 * raw bytes through ParseHex. RecordFileScanner reads an existing file in pieces, checks the
 * header and every record line and counts the records. Finish decides whether an unfinished last
 * line may be dropped.
 */
#include "records/record_csv.h"

#include "core/args.h"

#include <algorithm>
#include <vector>

namespace velk::cli {

const char kRecordCsvHeader[] = "sequence,card_sn,card_no,time,kind,raw\n";

namespace {

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// Sequence, card and time come from DecodeRecord; card_no is computed here from bytes 4-7, low
// byte first, and kind is left empty when DecodeRecord gives a negative one.
std::string FormatRecordLine(const RecordBytes& r) {
    const RecordFields f = DecodeRecord(r.data());
    std::string line = std::to_string(f.sequence) + "," + f.card + ",";
    line += std::to_string(Le32(r.data() + 4)) + "," + f.time + ",";
    if (f.kind >= 0) line += std::to_string(f.kind);
    return line + "," + f.hex + "\n";
}

bool ParseRecordLine(std::string_view line, RecordBytes& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view raw = line.substr(comma + 1);
    std::vector<uint8_t> bytes;
    // The length is checked before ParseHex and the decoded byte count after it, so out is written
    // only when all kRecordBytes bytes parsed.
    if (raw.size() != 2 * kRecordBytes || !ParseHex(std::string(raw), bytes) ||
        bytes.size() != kRecordBytes)
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

void RecordFileScanner::Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size && error_.empty(); ++i) {
        ++offset_;
        if (data[i] != '\n') {
            if (partial_.size() >= kMaxLine) {
                error_ = "line " + std::to_string(line_ + 1) + " is too long for a record line";
                return;
            }
            partial_ += data[i];
            continue;
        }
        TakeLine(partial_);
        partial_.clear();
        // keepBytes_ ends at the last line end, so a partial last line is the part the caller cuts
        // off.
        keepBytes_ = offset_;
    }
}

void RecordFileScanner::TakeLine(std::string_view line) {
    ++line_;
    if (line_ == 1) {
        std::string_view header(kRecordCsvHeader);
        header.remove_suffix(1); // its line end
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line != header) error_ = "line 1 is not the header of a records file";
        return;
    }
    RecordBytes r;
    if (!ParseRecordLine(line, r)) {
        error_ = "line " + std::to_string(line_) + " is not a record line";
        return;
    }
    // Only counted: this scanner keeps no tail of records.
    ++records_;
}

bool RecordFileScanner::Finish() {
    if (!error_.empty() || partial_.empty()) return error_.empty();
    // An unfinished last line is dropped only when it can be the start of
    // what velk writes there: never a line of someone else's file.
    const std::string_view header(kRecordCsvHeader);
    // A file holding only "sequence,ca" is a cut header, and KeepBytes stays 0. A cut record line
    // may hold only characters FormatRecordLine writes.
    const bool fits = line_ == 0
                          ? header.substr(0, partial_.size()) == partial_
                          : partial_.find_first_not_of("0123456789ABCDEF,:- ") == std::string::npos;
    if (!fits) {
        error_ = "line " + std::to_string(line_ + 1) + " is not a record line";
        return false;
    }
    unfinished_ = true;
    return true;
}

} // namespace velk::cli
