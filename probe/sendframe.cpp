/*
 * Turns the send panel's input into one frame. The text is trimmed and converted from hex digits
 * or with backslash escapes. It is then prefixed by 55 AA, the device id and the big-endian
 * length, and followed by 0D 0A when wanted. Device 0x10 carries a 2-byte handle before the data
 * and never gets the end bytes. Each failure gives its own status and no frame.
 */
#include "sendframe.h"

#include "hexconv.h"
#include "textutil.h"

namespace probe {

uint8_t DeviceIdForIndex(int index) {
    // A selector with no current item reports index -1, which maps to 0x00 here.
    if (index < 0 || index >= static_cast<int>(std::size(kDeviceIds))) return 0x00;
    return kDeviceIds[index];
}

bool DecodeEscapes(std::string_view text, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            // A backslash as the last character has no letter to pair with.
            if (i + 1 >= text.size()) return false;
            const char next = text[i + 1];
            if (next == 'r' || next == 'R') {
                out.push_back(0x0D);
                i += 2;
                continue;
            }
            if (next == 'n' || next == 'N') {
                out.push_back(0x0A);
                i += 2;
                continue;
            }
        }
        // A backslash before any other character stays a byte 0x5C, and the next character is
        // handled on the following pass: "\t" gives 5C 74.
        out.push_back(static_cast<uint8_t>(c));
        ++i;
    }
    return true;
}

SendResult BuildSendFrame(const SendRequest& request) {
    SendResult result;
    // The view points into request.text, which outlives its use in this function.
    const std::string_view text = TrimControl(std::string_view(request.text));
    if (text.empty()) {
        result.status = SendStatus::Empty;
        return result;
    }
    const uint8_t deviceId = DeviceIdForIndex(request.deviceIndex);
    const bool withHandle = deviceId == kHandleDevice;

    std::vector<uint8_t> handle;
    if (withHandle) {
        const std::string_view handleText = TrimControl(std::string_view(request.handle));
        if (handleText.empty()) {
            result.status = SendStatus::HandleEmpty;
            return result;
        }
        // Three digits fail here, and so does one digit, since both are odd counts. Four digits
        // give the two handle bytes.
        if (!HexStrToBytes(handleText, handle)) {
            result.status = SendStatus::RangeError;
            return result;
        }
        // Two digits give only the first handle byte; the second stays 0.
        handle.resize(2, 0x00);
    }

    std::vector<uint8_t> data;
    const bool converted = request.sendHex ? HexStrToBytes(text, data) : DecodeEscapes(text, data);
    if (!converted) {
        result.status = SendStatus::RangeError;
        return result;
    }

    const bool withEnd = request.addEnd && !withHandle;
    // Example: "AT" to device 0x00 with end data gives length 2 + 2 = 4 and the frame 55 AA 00 00
    // 04 41 54 0D 0A.
    const size_t length = (withHandle ? 2 : 0) + data.size() + (withEnd ? 2 : 0);
    // The check counts the five header bytes, so at most 495 bytes of handle, data and end bytes
    // fit.
    if (length + 5 > kMaxSendFrame) {
        result.status = SendStatus::TooLong;
        return result;
    }

    std::vector<uint8_t>& frame = result.frame;
    frame.reserve(length + 5);
    frame.push_back(0x55);
    frame.push_back(0xAA);
    frame.push_back(deviceId);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    // Only the first two handle bytes are used, even if the handle text gave more.
    if (withHandle) frame.insert(frame.end(), handle.begin(), handle.begin() + 2);
    frame.insert(frame.end(), data.begin(), data.end());
    if (withEnd) {
        frame.push_back(0x0D);
        frame.push_back(0x0A);
    }
    result.status = SendStatus::Ok;
    return result;
}

} // namespace probe
