// The line settings text ("115200,n,8,0") and the serial port names, as pure
// functions without any system call.
#pragma once

#include "os/serial_device.h"

#include <cstdint>
#include <string>

namespace velk {

// The four line fields that a settings text sets, in the port object's codes.
struct LineFields {
    int32_t baudRate = 9600;
    int32_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t dataBits = 3; // data bits minus 5
    int32_t stopBits = 0; // 0 one, 1 one and a half, 2 two
};

// The leading integer of a text as the C library reads it: leading white
// space, an optional sign, the digits up to the first other character; 0 when
// there are none. A value beyond 32 bits saturates at the nearest limit.
int32_t LeadingInt(const char* text);

// Reads "baud,parity,data bits,stop bits" into `fields`. With fewer than three
// commas (or no text) nothing changes and the result is 0. Baud, data bits
// (minus 5) and stop bits are set from the leading integers of their fields;
// the parity field must be exactly one of the characters of "noems01234" (with
// case), else the parity keeps its value. Returns 1 when the parity was
// recognised, else 0.
int32_t ParseSettingsText(const char* text, LineFields& fields);

// Why a settings text was not used whole, naming each field that was missing
// or not taken, and what the line runs with instead; "" when every field was
// taken. `used` holds the fields after ParseSettingsText (the ones the port
// opens with). Reads the text as ParseSettingsText does and changes nothing.
std::string SettingsTextProblem(const char* text, const LineFields& used);

// The line setup for the device. Data bits and stop-bit codes become counts;
// one and a half stop bits, which the system's serial lines lack, become two. A
// value out of range gives a field that the device keeps at its current value.
os::LineConfig ToLineConfig(const LineFields& fields);

// The device path of a port name, as the OS layer forms it (os::SerialPortPath).
std::string PortDevicePath(const std::string& name);

} // namespace velk
