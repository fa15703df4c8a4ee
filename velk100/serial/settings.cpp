/*
 * Reads the comma-separated line settings text into LineFields, says in words which of its fields
 * were not taken, and maps LineFields to the OS layer's line setup. ParseSettingsText and
 * SettingsTextProblem split the text at the same three commas and read each field with LeadingInt,
 * so the explanation matches what the parse did. SettingsTextProblem gets the fields as they are
 * after the parse, so it can name what the line runs with instead. ToLineConfig turns the stored
 * codes back into counts, using 0 or -1 for a value out of range.
 */
#include "serial/settings.h"

#include <cstring>
#include <limits>

namespace velk {

namespace {

// The six white-space characters are checked directly rather than through isspace, so the locale
// has no effect.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Clamps a 64-bit value into int32_t: 5000000000 gives 2147483647 and -5000000000 gives
// -2147483648.
int32_t Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

int32_t LeadingInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Stops growing past 2^31 so it never overflows; the sign is applied last.
    int64_t magnitude = 0;
    constexpr int64_t kCap = int64_t{1} << 32;
    for (; IsDigit(*p); ++p) {
        // Once the magnitude reaches kCap, the loop still consumes digits but skips them, so
        // multiplying by 10 always fits in 64 bits. For example, "99999999999" stops growing after
        // ten digits, and Saturate then returns 2147483647.
        if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
    }
    return Saturate(negative ? -magnitude : magnitude);
}

// If any of the three commas is missing, fields is left untouched. Once all three are found, baud,
// data bits and stop bits are stored before parity is checked, so a bad parity still changes those
// three. Example: "115200,e,8,0" stores baud 115200, data code 3 and stop 0; then 'e', at table
// index 2, gives parity 2 and the result 1.
int32_t ParseSettingsText(const char* text, LineFields& fields) {
    if (!text) return 0;
    const char* comma1 = std::strchr(text, ',');
    if (!comma1) return 0;
    const char* parity = comma1 + 1;
    const char* comma2 = std::strchr(parity, ',');
    if (!comma2) return 0;
    const char* dataBits = comma2 + 1;
    const char* comma3 = std::strchr(dataBits, ',');
    if (!comma3) return 0;
    const char* stopBits = comma3 + 1;

    // Each field ends at its comma, and LeadingInt stops at the first non-digit,
    // so the leading integer of the remaining text is the field's value.
    fields.baudRate = LeadingInt(text);
    // LeadingInt's result is widened to 64 bits before 5 is taken off, so a saturated minimum
    // cannot wrap; "8" becomes 3 and "x" becomes -5.
    fields.dataBits = Saturate(int64_t{LeadingInt(dataBits)} - 5);
    fields.stopBits = LeadingInt(stopBits);

    // The five letters and the digits 0-4 name the same five codes, so the index modulo 5 is the
    // code: 'o' and '1' both give 1.
    static constexpr char kParityTable[] = "noems01234";
    // The parity field must be exactly one character long: "ev" or an empty field returns 0 and
    // leaves parity unchanged.
    if (comma2 - parity != 1) return 0;
    for (int i = 0; i < 10; ++i) {
        if (parity[0] == kParityTable[i]) {
            fields.parity = i % 5;
            return 1;
        }
    }
    return 0;
}

namespace {

constexpr size_t kShownChars = 24; // of a field or text quoted in a reason

// Shows at most kShownChars characters of [begin, end) and marks a cut with "...": a 30-character
// field shows its first 24.
std::string Quoted(const char* begin, const char* end) {
    const size_t n = static_cast<size_t>(end - begin);
    std::string q = "\"";
    q.append(begin, n < kShownChars ? n : kShownChars);
    if (n > kShownChars) q += "...";
    return q + "\"";
}

const char* FieldEnd(const char* field) {
    const char* comma = std::strchr(field, ',');
    return comma ? comma : field + std::strlen(field);
}

// True when the field is digits only (white space and a sign before them),
// as the C library would read all of it.
bool HasDigits(const char* field) {
    const char* p = field;
    while (IsCSpace(*p))
        ++p;
    if (*p == '+' || *p == '-') ++p;
    // Chooses between the two baud messages: " 0" and "-9600" reach a digit and so are "not a
    // rate", while "abc" or an empty field is "not a number".
    return IsDigit(*p);
}

// Writes the fields back as text, turning the data-bits code into a count again: the defaults give
// "9600,n,8,0", and a parity outside 0-4 shows as '?'.
std::string InForce(const LineFields& f) {
    static constexpr char kParity[] = "noems";
    std::string s = std::to_string(f.baudRate) + ",";
    s += f.parity >= 0 && f.parity <= 4 ? kParity[f.parity] : '?';
    s += "," + std::to_string(int64_t{f.dataBits} + 5) + "," + std::to_string(f.stopBits);
    return s;
}

} // namespace

std::string SettingsTextProblem(const char* text, const LineFields& used) {
    if (!text) return "no settings text";
    const std::string subject = "settings " + Quoted(text, text + std::strlen(text)) + ": ";
    const char* fields[4] = {text, nullptr, nullptr, nullptr};
    int count = 1;
    for (const char* p = text; count < 4 && (p = std::strchr(p, ',')) != nullptr; ++p)
        fields[count++] = p + 1;
    if (count < 4) {
        static constexpr const char* kMissing[] = {"", "no parity, data bits or stop code field",
                                                   "no data bits or stop code field",
                                                   "no stop code field"};
        // kMissing is indexed by how many fields were found, so "9600,n" (count 2) names the data
        // bits and stop fields. Entry 0 is never used, because count starts at 1.
        return subject + kMissing[count] +
               " (baud,parity,data bits,stop code: 115200,n,8,0); none of it is used and the "
               "port opens with " +
               InForce(used);
    }
    std::string why;
    const auto add = [&why](const std::string& part) {
        if (!why.empty()) why += "; ";
        why += part;
    };
    if (LeadingInt(text) <= 0)
        add("baud " + Quoted(text, FieldEnd(text)) +
            (HasDigits(text) ? " is not a rate" : " is not a number") +
            ": the line keeps the device's rate");
    const char* parity = fields[1];
    // Repeats ParseSettingsText's parity test: exactly one character from the same table.
    // Otherwise the message names the parity taken from used.
    if (FieldEnd(parity) - parity != 1 || std::strchr("noems01234", parity[0]) == nullptr)
        add("parity " + Quoted(parity, FieldEnd(parity)) +
            " is not one of n o e m s 0-4 (case matters): parity stays " +
            std::string(1, "noems?"[used.parity >= 0 && used.parity <= 4 ? used.parity : 5]));
    const int32_t dataBits = LeadingInt(fields[2]);
    if (dataBits < 5 || dataBits > 8)
        add("data bits " + Quoted(fields[2], FieldEnd(fields[2])) +
            " is not 5-8: the line keeps the device's data bits");
    const int32_t stop = LeadingInt(fields[3]);
    if (stop < 0 || stop > 2)
        add("stop code " + Quoted(fields[3], FieldEnd(fields[3])) +
            " is not 0, 1 or 2: the line keeps the device's stop bits");
    return why.empty() ? why : subject + why;
}

// Example: baud 115200, parity 2, data code 3 and stop code 1 give 115200, parity 2, 8 data bits
// and 2 stop bits. A baud of 0 or below, a data code outside 0-3 or a stop code outside 0-2 gives
// 0; a parity outside 0-4 gives -1.
os::LineConfig ToLineConfig(const LineFields& fields) {
    os::LineConfig config;
    config.baudRate = fields.baudRate > 0 ? static_cast<uint32_t>(fields.baudRate) : 0;
    config.dataBits = (fields.dataBits >= 0 && fields.dataBits <= 3) ? fields.dataBits + 5 : 0;
    config.parity = (fields.parity >= 0 && fields.parity <= 4) ? fields.parity : -1;
    switch (fields.stopBits) {
    case 0:
        config.stopBits = 1;
        break;
    case 1: // one and a half
    case 2:
        config.stopBits = 2;
        break;
    default:
        config.stopBits = 0;
        break;
    }
    return config;
}

std::string PortDevicePath(const std::string& name) {
    return os::SerialPortPath(name);
}

} // namespace velk
