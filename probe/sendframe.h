// Builds the console frame that the send panel hands to the serial line:
// 55 AA | device id | 16-bit length, high byte first | [handle] | data | [0D 0A]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// Longest frame the panel sends, header included.
constexpr size_t kMaxSendFrame = 500;

// Device ids of the items of the device selector, in item order.
constexpr uint8_t kDeviceIds[] = {0x00, 0x01, 0x10, 0x20};
// The device whose frames carry a connection handle instead of end data.
constexpr uint8_t kHandleDevice = 0x10;

uint8_t DeviceIdForIndex(int index); // 0x00 for an index outside the list

struct SendRequest {
    std::string text; // what the user typed, in the bytes of the system code page (UTF-8)
    int deviceIndex = 0;
    std::string handle; // text of the handle field
    bool addEnd = true; // "Auto Add End Data"
    bool sendHex = false;
};

enum class SendStatus {
    Ok,
    Empty,       // nothing left after trimming: no frame, no message
    HandleEmpty, // device 0x10 without a handle
    RangeError,  // odd hex digit count, a trailing backslash, or a handle of 1 or 3 digits
    TooLong,     // the frame would exceed kMaxSendFrame bytes
};

struct SendResult {
    SendStatus status = SendStatus::Empty;
    std::vector<uint8_t> frame; // only for Ok
};

SendResult BuildSendFrame(const SendRequest& request);

// Turns backslash-r and backslash-n (either letter case) into 0x0D and 0x0A;
// every other character stands for its own byte. Returns false when the
// text ends in a backslash (the range error); `out` then holds the bytes
// decoded so far.
bool DecodeEscapes(std::string_view text, std::vector<uint8_t>& out);

} // namespace probe
