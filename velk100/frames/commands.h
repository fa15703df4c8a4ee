// The command catalogue: every command byte of the terminal protocol, once.
// Every request carries one and the terminal's reply echoes it.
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
    // Black and white lists.
    kCmdDownLoadIcBlackOrWhite = 0x2F,
    kCmdCardIsBlackOrWhite = 0x30,
    kCmdDownLoadIDBlackOrWhite = 0x31,
    kCmdClearBlackOrWhite = 0x32,
    kCmdGetBlackOrWhiteCount = 0x33,
    // Terminal configuration (the rows of management/config_commands.cpp).
    kCmdTerminalOutFactorySet = 0x1E,
    kCmdConfigTerminalParam = 0x1F,
    kCmdSetTerminalAppType = 0x20,
    kCmdSetTerminalFlag = 0x21,
    kCmdSetTerminalCommType = 0x22,
    kCmdSetAddress = 0x23,
    kCmdSetRecordMode = 0x24,
    kCmdSetResponseTime = 0x25,
    kCmdSetCardInterval = 0x26,
    kCmdSetLock = 0x27,
    kCmdSetCardOverTime = 0x28,
    kCmdSetAccessMode = 0x29,
    kCmdSetBlackOrWhiteVersion = 0x2A,
    kCmdGetTerminalParam = 0x2B,
    kCmdAuthGroup = 0x2C,
    kCmdInitTerminal = 0x2E,
    kCmdSetTerminalKey = 0x37,
    kCmdSetTerminalTime = 0x38,
    kCmdComminateTest = 0x39,
    kCmdSetTerminalIp = 0x3C,
    kCmdSetTerminalMac = 0x3D,
    kCmdSetTerminalPort = 0x3E,
    kCmdSetServerIp = 0x3F,
    kCmdSetServerPort = 0x40,
    kCmdSetPinIdAndPd = 0x41,
    kCmdSetTerminalQuota = 0x42,
    kCmdSetWuXianAddress = 0x43,
    kCmdSetTerminalCardSector = 0x44,
    kCmdDownLoadFont = 0x45,
    kCmdGetTerminalSN = 0x46,
    kCmdSetTerminalSN = 0x47,
    kCmdSetCardTimeSegment = 0x49,
    kCmdSetBeepTime = 0x50,
    kCmdSetAccessValidTime = 0x51,
    kCmdSetSuperPassword = 0x52,
    kCmdSetLCDTitle = 0x52,
};

// Frames that terminals send without being asked; the session hands them to
// the host instead of taking them as a reply.
constexpr bool IsTerminalInitiated(uint8_t command) {
    return command == kCmdRealTimeRecord || command == kCmdAttendUpChar ||
           command == kCmdTerminalEvent34 || command == kCmdTerminalEvent35 ||
           command == kCmdTerminalEvent36;
}

} // namespace velk::proto
