// Exports whose operations are not available yet. Each answers as it does
// without a session: commands return VELK_NOT_OPEN, the transport and cipher
// exports 0, and nothing is sent or touched.
#include "velk100.h"

extern "C" {

// TCP client
int32_t ConnectTcpTerminal(const char*, int32_t) {
    // The host name and port are never read, so a null name gets the same 0 as any other.
    return 0;
}
// No connection is ever made, so there is nothing to close and any number of calls is harmless.
void DisConnectTcpTerminal(void) {}
// Reports 0 bytes taken whatever count is given; the buffer is never read, so a null pointer with
// any count gets the same answer.
int32_t SendDataToTcpTerminal(const uint8_t*, int32_t) {
    return 0;
}

// Records
int32_t RecvRecord(int32_t, int32_t*, uint8_t*, int32_t) {
    // Neither the count pointer nor the buffer is written, so a caller must check the result
    // before reading either; they keep whatever they held.
    return VELK_NOT_OPEN;
}
int32_t DeleteRecord(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
// The buffer is not written; its size argument is never checked, so any size gets the same answer.
int32_t Re_RecvRecord(int32_t, int32_t, uint8_t*, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t ClearRecord(int32_t) {
    return VELK_NOT_OPEN;
}

// Terminal configuration
int32_t TerminalOutFactorySet(int32_t, const uint8_t*) {
    // Nothing reaches a terminal, so the terminal's own settings stay as they were.
    return VELK_NOT_OPEN;
}
int32_t ConfigTerminalParam(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalAppType(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalFlag(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalCommType(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetAddress(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetRecordMode(int32_t, const uint16_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetResponseTime(int32_t, const uint16_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetCardInterval(int32_t, const uint16_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetLock(int32_t, const uint16_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetCardOverTime(int32_t, const uint16_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetAccessMode(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetBlackOrWhiteVersion(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
// The output buffer is left untouched: a caller that reads it without checking the result sees its
// own earlier contents.
int32_t GetTerminalParam(int32_t, uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t AuthGroup(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t AuthGrade(int32_t a, const uint8_t* b) {
    // Forwards to AuthGroup rather than answering itself, so the two exports always answer alike.
    return AuthGroup(a, b);
}
int32_t InitTerminal(int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalKey(int32_t, const uint8_t*, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalTime(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
// The reply buffer is never filled, so a failed test leaves it exactly as the caller passed it.
int32_t ComminateTest(int32_t, uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalIp(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalMac(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalPort(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetServerIp(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetServerPort(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetPinIdAndPd(int32_t, int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalQuota(int32_t, int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetWuXianAddress(int32_t, int32_t) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalCardSector(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t DownLoadFont(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
// No serial number is written into the buffer.
int32_t GetTerminalSN(int32_t, uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetTerminalSN(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetCardTimeSegment(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetBeepTime(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetAccessValidTime(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetSuperPassword(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t SetLCDTitle(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}

// Black and white lists
int32_t DownLoadIcBlackOrWhite(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
// The card number is not looked up, and the answer byte is not written.
int32_t CardIsBlackOrWhite(int32_t, uint32_t, uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t DownLoadIDBlackOrWhite(int32_t, const uint8_t*) {
    return VELK_NOT_OPEN;
}
int32_t ClearBlackOrWhite(int32_t) {
    return VELK_NOT_OPEN;
}
// The count is not written, so a caller that ignores the result keeps its own earlier value.
int32_t GetBlackOrWhiteCount(int32_t, uint32_t*) {
    return VELK_NOT_OPEN;
}

} // extern "C"
