/*
 * Turns a port name into a device path: a name holding '/' passes through unchanged, "COMn" in any
 * case becomes /dev/ttyS(n-1), and anything else gives "".
 */
#include "os/serial_device.h"

namespace velk::os {

std::string SerialPortPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    if (name.size() < 4) return {};
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(name[0]) != 'c' || lower(name[1]) != 'o' || lower(name[2]) != 'm') return {};
    int64_t number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return {};
        number = number * 10 + (name[i] - '0');
        // Stopping past 100000 keeps a long digit run from overflowing.
        if (number > 100000) return {};
    }
    // "COM0" and "COM000" are refused; "COM3" gives /dev/ttyS2.
    if (number < 1) return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace velk::os
