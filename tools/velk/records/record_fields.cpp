/*
 * Turns one 28-byte record into its fields and renders them as a line of text or a JSON object.
 * DecodeRecord reads the sequence low byte first, the card as hex and the clock through BCD
 * checks. Time and kind are set only when the clock passes those checks, and RecordText and
 * RecordJson add both only when the time is not empty.
 */
#include "records/record_fields.h"

#include "core/args.h"
#include "core/report.h"

#include <cstdio>

namespace velk::cli {

namespace {

// The value of a BCD byte, or -1 when a digit is above 9.
int Bcd(uint8_t b) {
    // Each nibble must be a decimal digit: 0x24 gives 2*10+4 = 24, while 0x2A gives -1.
    if ((b >> 4) > 9 || (b & 15) > 9) return -1;
    return (b >> 4) * 10 + (b & 15);
}

std::string ClockText(const uint8_t* c) {
    int v[7];
    for (int i = 0; i < 7; ++i)
        if ((v[i] = Bcd(c[i])) < 0) return "";
    // The year comes from two BCD bytes: 0x20 and 0x24 give 20*100+24 = 2024. A year below 1900 or
    // a field out of its range gives an empty time.
    const int year = v[0] * 100 + v[1];
    if (year < 1900 || v[2] < 1 || v[2] > 12 || v[3] < 1 || v[3] > 31 || v[4] > 23 || v[5] > 59 ||
        v[6] > 59)
        return "";
    char text[64]; // room for any int in each field
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, v[2], v[3], v[4], v[5],
                  v[6]);
    return text;
}

} // namespace

RecordFields DecodeRecord(const uint8_t* r) {
    RecordFields f;
    // Little-endian: bytes 01 00 00 00 give sequence 1.
    f.sequence = static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 |
                 static_cast<uint32_t>(r[2]) << 16 | static_cast<uint32_t>(r[3]) << 24;
    f.card = ToHex(r + 4, 4);
    f.time = ClockText(r + 8);
    // With no valid time the kind stays -1, so a kind from an empty clock is never reported.
    if (!f.time.empty()) f.kind = r[15];
    f.hex = ToHex(r, kRecordBytes);
    return f;
}

std::string RecordText(const RecordFields& f) {
    std::string s = "sequence " + std::to_string(f.sequence) + ", card " + f.card;
    if (!f.time.empty()) s += ", time " + f.time + ", kind " + std::to_string(f.kind);
    return s + ", data " + f.hex;
}

std::string RecordJson(const RecordFields& f) {
    std::string s =
        "{\"sequence\":" + std::to_string(f.sequence) + ",\"card\":" + JsonString(f.card);
    if (!f.time.empty())
        s += ",\"time\":" + JsonString(f.time) + ",\"kind\":" + std::to_string(f.kind);
    return s + ",\"data\":" + JsonString(f.hex) + "}";
}

} // namespace velk::cli
