/*
 * Turns 28-byte terminal records into CSV lines and reads an existing records file back.
 * FormatRecordLine and ParseRecordLine meet only in the raw column, the one column ParseRecordLine
 * reads; the decoded columns are for people. RecordFileScanner takes the file in pieces through
 * Feed, checks the header and each record line, and keeps the last records in a tail. Finish
 * decides whether a cut-off last line may be dropped, and AlreadyWritten compares the tail with a
 * fetched batch.
 */
#include "record_csv.h"

#include <algorithm>
#include <cstdio>

namespace velk::cli {

const char kRecordCsvHeader[] = "sequence,card_sn,card_no,time,kind,raw\n";

namespace {

// Little-endian: bytes 01 02 03 04 give 0x04030201 = 67305985. The top byte is cast first so that
// its shift stays in uint32_t.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A BCD byte's value, or -1.
int Bcd(uint8_t b) {
    // Each nibble must be 0-9: 0x24 gives 24, and 0x2A gives -1.
    if ((b >> 4) > 9 || (b & 15) > 9) return -1;
    return (b >> 4) * 10 + (b & 15);
}

// Upper-case digits, two per byte in stored order, so bytes 01 A0 give "01A0"; Finish accepts only
// this set of characters in a cut line.
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

// Accepts either case, though Hex writes only upper case; -1 for any other character makes the
// line rejected.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "YYYY-MM-DD hh:mm:ss", or empty when the bytes are no date and time.
std::string Time(const uint8_t* t) {
    // The seven clock bytes are year high, year low, month, day, hour, minute and second; any byte
    // that is not BCD makes the whole time empty.
    int v[7];
    for (int i = 0; i < 7; ++i)
        if ((v[i] = Bcd(t[i])) < 0) return "";
    const int month = v[2], day = v[3], hour = v[4], minute = v[5], second = v[6];
    // A loose check: day 31 passes for any month, and the year is not checked. Bytes 20 24 03 15
    // 09 30 00 give "2024-03-15 09:30:00".
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return "";
    char s[96];
    std::snprintf(s, sizeof s, "%02d%02d-%02d-%02d %02d:%02d:%02d", v[0], v[1], month, day, hour,
                  minute, second);
    return s;
}

} // namespace

// Columns in header order: bytes 0-3 as little-endian decimal, bytes 4-7 both as hex in stored
// order and as little-endian decimal, the BCD time, byte 15 in decimal, then all bytes in hex, the
// only column read back.
std::string FormatRecordLine(const RecordBytes& r) {
    std::string line = std::to_string(Le32(r.data())) + ",";
    line += Hex(r.data() + 4, 4) + ",";
    line += std::to_string(Le32(r.data() + 4)) + ",";
    line += Time(r.data() + 8) + ",";
    line += std::to_string(r[15]) + ",";
    line += Hex(r.data(), r.size());
    return line + "\n";
}

// Only the text after the last comma matters, so the decoded columns may hold anything. The raw
// column must be exactly 2 * kRecordBytes hex digits; out is already partly written when a later
// digit fails.
bool ParseRecordLine(std::string_view line, RecordBytes& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view raw = line.substr(comma + 1);
    if (raw.size() != 2 * kRecordBytes) return false;
    for (size_t i = 0; i < kRecordBytes; ++i) {
        const int high = HexDigit(raw[2 * i]);
        const int low = HexDigit(raw[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The largest k for which the file's last k records equal the batch's first k, that is, how many
// leading batch records are on disk already. Tail A B C and batch B C D give 2, since k = 3 fails
// first; no overlap gives 0.
size_t AlreadyWritten(const std::deque<RecordBytes>& fileTail, const RecordBytes* batch, size_t n) {
    for (size_t k = std::min(fileTail.size(), n); k > 0; --k)
        if (std::equal(fileTail.end() - static_cast<long>(k), fileTail.end(), batch)) return k;
    return 0;
}

void RecordFileScanner::Feed(const char* data, size_t size) {
    // Byte by byte, so a line may span pieces; once an error is set, the rest of the input is
    // ignored.
    for (size_t i = 0; i < size && error_.empty(); ++i) {
        ++offset_;
        if (data[i] != '\n') {
            // Caps the buffered line at kMaxLine bytes, so a file without line ends cannot grow
            // partial_ without bound.
            if (partial_.size() >= kMaxLine) {
                error_ = "line " + std::to_string(line_ + 1) + " is too long for a record line";
                return;
            }
            partial_ += data[i];
            continue;
        }
        TakeLine(partial_);
        partial_.clear();
        // Marks the end of the last whole line; whatever follows is the unfinished part that
        // KeepBytes tells the caller to cut off.
        keepBytes_ = offset_;
    }
}

void RecordFileScanner::TakeLine(std::string_view line) {
    // line_ counts whole lines; the first must be the header and holds no record.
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
    ++records_;
    // Keeps only the last kRecordsPerFetch records, enough for AlreadyWritten to match a whole
    // batch.
    tail_.push_back(r);
    if (tail_.size() > kRecordsPerFetch) tail_.pop_front();
}

bool RecordFileScanner::Finish() {
    // With an error, or with no unfinished line, there is nothing to judge: true only when no
    // error was set.
    if (!error_.empty() || partial_.empty()) return error_.empty();
    // An unfinished last line is dropped only when it can be the start of
    // what velk writes there: never a line of someone else's file.
    const std::string_view header(kRecordCsvHeader);
    // Before any whole line, the piece must be a prefix of the header, such as "seq". After one,
    // it may hold only characters FormatRecordLine writes, so "12,0A0B" passes and "abc" fails.
    const bool fits = line_ == 0
                          ? header.substr(0, partial_.size()) == partial_
                          : partial_.find_first_not_of("0123456789ABCDEF,:- ") == std::string::npos;
    if (!fits) {
        error_ = "line " + std::to_string(line_ + 1) + " is not a record line";
        return false;
    }
    // The error stays empty; UnfinishedLine and KeepBytes tell the caller to drop the bytes past
    // KeepBytes.
    unfinished_ = true;
    return true;
}

} // namespace velk::cli
