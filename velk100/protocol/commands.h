// Command bytes of the terminal protocol. Every request carries one and the
// terminal's reply echoes it.
#pragma once

#include <cstdint>

namespace velk::proto {

enum Command : uint8_t {
    kCmdRecvRecord = 0x01,
    kCmdDeleteRecord = 0x02,
    kCmdRealTimeRecord = 0x03, // sent by terminals on their own
    kCmdReRecvRecord = 0x04,
    kCmdClearRecord = 0x05,
    kCmdReadCardSN = 0x06,
    kCmdReadBlockData = 0x07,
    kCmdWriteBlockData = 0x08,
    kCmdAddCash = 0x09,
    kCmdDecCash = 0x0A,
    kCmdInitBurse = 0x0B,
    kCmdReadSectorData = 0x0C,
    kCmdWriteSectorData = 0x0D,
    kCmdWriteSectorKey = 0x0E,
    kCmdCloseLed = 0x0F,
    kCmdOpenLed = 0x10,
    kCmdOpenBeep = 0x11,
    kCmdCloseBeep = 0x12,
    kCmdAttendImage = 0x13,
    kCmdAttendGenchar = 0x14,
    kCmdSearch = 0x16,
    kCmdRegmodel = 0x17,
    kCmdStorechar = 0x18,
    kCmdAttendUpChar = 0x19, // also sent by terminals on their own
    kCmdClearImage = 0x1B,
    kCmdVfypwd = 0x1C,
    kCmdTerminalEvent34 = 0x34,
    kCmdTerminalEvent35 = 0x35,
    kCmdTerminalEvent36 = 0x36,
    kCmdWriteFingerCard = 0x48,
};

// Frames that terminals send without being asked; the session hands them to
// the host instead of taking them as a reply.
constexpr bool IsTerminalInitiated(uint8_t command) {
    return command == kCmdRealTimeRecord || command == kCmdAttendUpChar ||
           command == kCmdTerminalEvent34 || command == kCmdTerminalEvent35 ||
           command == kCmdTerminalEvent36;
}

} // namespace velk::proto
