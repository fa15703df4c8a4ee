#include "serial/settings.h"

#include <cstring>
#include <limits>

namespace velk {

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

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
        if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
    }
    return Saturate(negative ? -magnitude : magnitude);
}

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
    fields.dataBits = Saturate(int64_t{LeadingInt(dataBits)} - 5);
    fields.stopBits = LeadingInt(stopBits);

    static constexpr char kParityTable[] = "noems01234";
    if (comma2 - parity != 1) return 0;
    for (int i = 0; i < 10; ++i) {
        if (parity[0] == kParityTable[i]) {
            fields.parity = i % 5;
            return 1;
        }
    }
    return 0;
}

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
