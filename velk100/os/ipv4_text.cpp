// Dotted-decimal IPv4 text, the same on every platform.
#include "os/socket.h"

#include <cstring>

namespace velk::os {

bool ParseIpv4(const char* text, uint32_t& addressNetworkOrder) {
    if (text == nullptr) return false;
    uint8_t bytes[4] = {};
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return false;
            ++p;
        }
        int digits = 0;
        uint32_t value = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (*p != '\0') return false;
    // Network byte order is the order the parts are written in.
    std::memcpy(&addressNetworkOrder, bytes, sizeof bytes);
    return true;
}

} // namespace velk::os
