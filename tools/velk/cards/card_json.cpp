/*
 * Converts the 116-byte card record and the 22-byte purse record to JSON members and back, driven
 * by two field tables that give each member's kind, byte offset and size. ValueText turns one
 * field's bytes into JSON value text, and Store turns a JSON value back into bytes. FromJson walks
 * a table: it checks an object's member names, then stores each field, using Expected to word the
 * error for a value of the wrong shape. Numbers are little-endian throughout, and both FromJson
 * entry points zero the record before filling it.
 */
#include "cards/card_json.h"

#include "core/hex_digit.h"

#include <cstdio>
#include <string_view>

namespace velk::cli {

namespace {

// How a field's bytes read as JSON: a quoted hex string, an unsigned or signed number, or a quoted
// date.
enum class Kind { Hex, Unsigned, Signed, Date };

struct Field {
    const char* name;
    Kind kind;
    size_t at;                 // byte offset in the record
    size_t size;               // bytes (Date: 6)
    // With -1, Highest gives the largest value that size bytes hold: 65535 for two bytes,
    // 4294967295 for four.
    int64_t high = -1;         // Unsigned: largest value; -1 for what `size` bytes hold
    const char* old = nullptr; // the name velk wrote before, still read
    const char* where = "";    // its place on the card, for the help
};

// The record's bytes carry no meaning the library knows of: they are named
// by their place on the card.
constexpr Field kCardFields[] = {
    {"s1_block0", Kind::Hex, 0, 15, -1, "data_0", "S1 block 0"},
    {"s1_block1", Kind::Hex, 15, 13, -1, "data_15", "S1 block 1"},
    {"s1_number1", Kind::Unsigned, 28, 4, -1, "number_28", "S1 block 2"},
    {"s1_number2", Kind::Unsigned, 32, 4, -1, "number_32", "S1 block 2"},
    {"s1_number3", Kind::Unsigned, 36, 4, -1, "number_36", "S1 block 2"},
    {"record_number", Kind::Unsigned, 40, 4, 999999, nullptr, "S1 block 2, six BCD digits"},
    {"s2_block0", Kind::Hex, 44, 9, -1, "data_44", "S2 block 0"},
    {"s2_block1", Kind::Hex, 53, 15, -1, "data_53", "S2 block 1"},
    {"s2_number1", Kind::Unsigned, 68, 4, -1, "number_68", "S2 block 2"},
    {"s2_number2", Kind::Unsigned, 72, 4, -1, "number_72", "S2 block 2"},
    {"s2_number3", Kind::Unsigned, 76, 4, -1, "number_76", "S2 block 2"},
    {"charge_value", Kind::Signed, 80, 4, -1, nullptr, "S4, the charge purse"},
    {"charge_word_a", Kind::Unsigned, 84, 2, -1, nullptr, "S4; written as 0"},
    {"charge_word_b", Kind::Unsigned, 86, 2, -1, nullptr, "S4; written as 0"},
    {"charge_field", Kind::Unsigned, 88, 4, -1, nullptr, "S4"},
    {"charge_date", Kind::Date, 92, 6, -1, nullptr, "S4"},
    {"water_value", Kind::Signed, 98, 4, -1, nullptr, "S5, the water purse"},
    {"water_word_a", Kind::Unsigned, 102, 2, -1, nullptr, "S5; written as 0"},
    {"water_word_b", Kind::Unsigned, 104, 2, -1, nullptr, "S5; written as 0"},
    {"water_field", Kind::Unsigned, 106, 4, -1, nullptr, "S5"},
    {"water_date", Kind::Date, 110, 6, -1, nullptr, "S5"},
};

// Bytes 0-3 of a purse record are the card serial number, set by the caller.
constexpr Field kPurseFields[] = {
    {"value", Kind::Signed, 4, 4},     {"word_a", Kind::Unsigned, 8, 2},
    {"word_b", Kind::Unsigned, 10, 2}, {"field", Kind::Unsigned, 12, 4},
    {"date", Kind::Date, 16, 6},
};

// Six zero bytes print as this text, and this text writes six zero bytes.
constexpr char kNoDate[] = "0000-00-00 00:00:00";
constexpr int kFirstYear = 2000; // year byte 0; the packed date holds 0-63

// The last byte is the most significant: bytes 34 12 give 0x1234.
uint64_t LoadLe(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// Writes the low size bytes of v, lowest first; any higher bytes of v are dropped.
void StoreLe(uint8_t* p, size_t size, uint64_t v) {
    for (size_t i = 0; i < size; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\""; // hex digits and dates only: nothing to escape
}

// Any nonzero byte makes a date. The year byte is added to 2000 and the other five bytes are
// printed as they are: 18 03 0F 0C 1E 00 prints 2024-03-15 12:30:00.
std::string DateText(const uint8_t* d) {
    bool none = true;
    for (size_t i = 0; i < 6; ++i)
        none = none && d[i] == 0;
    if (none) return kNoDate;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", kFirstYear + d[0], d[1], d[2],
                  d[3], d[4], d[5]);
    return text;
}

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2024 are leap years, 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD HH:MM:SS" into year byte, month, day, hour, minute, second.
bool ParseDate(const std::string& text, uint8_t* out) {
    // The no-date text is checked before the shape, so it is not held to the year range below.
    if (text == kNoDate) {
        for (size_t i = 0; i < 6; ++i)
            out[i] = 0;
        return true;
    }
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    // The length is checked first, then each character: every 'd' place must be a digit and every
    // other place must match exactly. So "2024-3-15 12:00:00" fails on length.
    if (text.size() != sizeof kShape - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    const auto number = [&](size_t at, size_t digits) {
        int v = 0;
        for (size_t i = 0; i < digits; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Years 2000-2063 fit the year byte as 0-63. The day is checked against its month, so
    // "2023-02-29 00:00:00" fails while the same day in 2024 passes.
    if (year < kFirstYear || year > kFirstYear + 63 || month < 1 || month > 12 || day < 1 ||
        day > DaysIn(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    const int parts[6] = {year - kFirstYear, month, day, hour, minute, second};
    for (size_t i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(parts[i]);
    return true;
}

bool ParseHexBytes(const std::string& text, size_t size, uint8_t* out) {
    // Exactly two digits per byte, with no separators. The even digit becomes the high nibble and
    // the odd digit is ORed in as the low one, so "A5" gives 0xA5.
    if (text.size() != size * 2) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int v = HexDigit(c);
        if (v < 0) return false;
        out[i / 2] = static_cast<uint8_t>(i % 2 ? out[i / 2] | v : v << 4);
    }
    return true;
}

std::string HexText(const uint8_t* p, size_t size) {
    // Upper-case digits, high nibble first, two per byte.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

int64_t Highest(const Field& f) {
    // An explicit high wins, as with record_number's 999999; otherwise the limit is 2^(8*size) -
    // 1.
    return f.high >= 0 ? f.high : static_cast<int64_t>((uint64_t{1} << (8 * f.size)) - 1);
}

std::string ValueText(const Field& f, const uint8_t* record) {
    const uint8_t* p = record + f.at;
    switch (f.kind) {
    case Kind::Hex:
        return Quoted(HexText(p, f.size));
    case Kind::Unsigned:
        return std::to_string(LoadLe(p, f.size));
    case Kind::Signed:
        // The four bytes are read as a two's-complement int32: FF FF FF FF prints -1.
        return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(LoadLe(p, 4))));
    case Kind::Date:
        return Quoted(DateText(p));
    }
    return "";
}

// What a member of that kind must hold, for the error text.
std::string Expected(const Field& f) {
    switch (f.kind) {
    case Kind::Hex:
        return std::to_string(f.size) + " bytes in hex (" + std::to_string(f.size * 2) +
               " digits) in quotes";
    case Kind::Unsigned:
        return "a whole number 0 to " + std::to_string(Highest(f));
    case Kind::Signed:
        return "a whole number -2147483648 to 2147483647";
    case Kind::Date:
        return std::string("\"YYYY-MM-DD HH:MM:SS\" with a year 2000-2063, or \"") + kNoDate +
               "\" for none";
    }
    return "";
}

bool Store(const Field& f, const json::Value& v, uint8_t* record) {
    uint8_t* p = record + f.at;
    const bool text = v.kind == json::Value::Kind::String;
    int64_t n = 0;
    switch (f.kind) {
    case Kind::Hex:
        // Hex and date fields accept only a JSON string; number fields go through
        // json::WholeNumber with the field's range.
        return text && ParseHexBytes(v.text, f.size, p);
    case Kind::Unsigned:
        if (!json::WholeNumber(v, 0, Highest(f), n)) return false;
        StoreLe(p, f.size, static_cast<uint64_t>(n));
        return true;
    case Kind::Signed:
        if (!json::WholeNumber(v, INT32_MIN, INT32_MAX, n)) return false;
        // A negative value is stored as its two's-complement bits: -1 writes FF FF FF FF.
        StoreLe(p, 4, static_cast<uint32_t>(static_cast<int32_t>(n)));
        return true;
    case Kind::Date:
        return text && ParseDate(v.text, p);
    }
    return false;
}

template <size_t N>
bool FromJson(const json::Object& object, const Field (&fields)[N], const char* what,
              uint8_t* record, std::string& error) {
    // First pass: any member that matches neither a field's name nor its old name fails here,
    // before anything is stored.
    for (const json::Member& m : object.members) {
        bool known = false;
        for (const Field& f : fields)
            known = known || m.name == f.name || (f.old != nullptr && m.name == f.old);
        if (!known) {
            error = std::string(what) + ": unknown field \"" + m.name + "\" (line " +
                    std::to_string(m.at.line) + ")";
            return false;
        }
    }
    for (const Field& f : fields) {
        const json::Member* m = object.Find(f.name);
        const json::Member* old = f.old != nullptr ? object.Find(f.old) : nullptr;
        // A field given under both its names is refused; neither value is chosen.
        if (m != nullptr && old != nullptr) {
            error = std::string(what) + ": \"" + f.name + "\" is given twice (also as \"" + f.old +
                    "\", its old name)";
            return false;
        }
        if (m == nullptr) m = old;
        if (m == nullptr) {
            error = std::string(what) + ": missing field \"" + f.name + "\"";
            return false;
        }
        // Fields are stored in table order, and the first bad one stops the walk, so earlier
        // fields are already written when it fails.
        if (!Store(f, m->value, record)) {
            error = std::string(what) + ": " + f.name + " (line " + std::to_string(m->at.line) +
                    ") must be " + Expected(f);
            return false;
        }
    }
    return true;
}

} // namespace

// Members come out in table order, under their current names only.
JsonMembers CardRecordMembers(const uint8_t* record) {
    JsonMembers members;
    for (const Field& f : kCardFields)
        members.emplace_back(f.name, ValueText(f, record));
    return members;
}

std::string CardRecordFieldsHelp() {
    std::string text;
    for (const Field& f : kCardFields) {
        std::string value;
        switch (f.kind) {
        case Kind::Hex:
            value = "hex, " + std::to_string(f.size * 2) + " digits";
            break;
        case Kind::Unsigned:
            value = "0-" + std::to_string(Highest(f));
            break;
        case Kind::Signed:
            value = "signed";
            break;
        case Kind::Date:
            value = "date";
            break;
        }
        char line[160];
        // One aligned line per field, giving its name, size, value kind and place on the card,
        // then "; was" and the old name when it has one.
        std::snprintf(line, sizeof line, "    %-14s %2zu bytes  %-16s %s%s%s\n", f.name, f.size,
                      value.c_str(), f.where, f.old != nullptr ? "; was " : "",
                      f.old != nullptr ? f.old : "");
        text += line;
    }
    return text;
}

// Values go in as the JSON text they already are; only the names are quoted. Two members on one
// line give {"a":1,"b":2}.
std::string JsonObjectText(const JsonMembers& members, bool multiline) {
    std::string s = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) s += ",";
        if (multiline) s += "\n  ";
        s += Quoted(members[i].first) + (multiline ? ": " : ":") + members[i].second;
    }
    return s + (multiline ? "\n}" : "}");
}

bool CardRecordFromJson(const json::Object& object, uint8_t* record, std::string& error) {
    // The card fields cover bytes 0-115 without a gap, so every byte is set when FromJson
    // succeeds.
    for (size_t i = 0; i < kCardRecordSize; ++i)
        record[i] = 0;
    return FromJson(object, kCardFields, "card record", record, error);
}

bool PurseRecordFromJson(const json::Object& object, uint32_t serial, uint8_t* record,
                         std::string& error) {
    for (size_t i = 0; i < kPurseRecordSize; ++i)
        record[i] = 0;
    // Bytes 0-3 take the serial from the caller. The purse fields start at byte 4, so the document
    // cannot set those bytes.
    StoreLe(record, 4, serial);
    return FromJson(object, kPurseFields, "purse record", record, error);
}

} // namespace velk::cli
