// Exports of the terminal configuration commands. Each needs an open session
// and runs its row of the configuration table (config_commands.cpp).
#include "management/config_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::mgmt::Config;
using velk::mgmt::ConfigArgs;

namespace {

// Every export comes through here: the gate runs first, and any code other than VELK_OK is
// returned as it is without touching the session, so the global session is dereferenced only after
// the gate passes. The defaulted empty ConfigArgs leaves every value 0 and every pointer null,
// which suits the rows that take no payload.
int32_t Run(Config which, int32_t addr, const ConfigArgs& args = {}) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::RunConfig(*velk::g_pSession, which, addr, args);
}

// Designated initializers leave the fields not named at their defaults (0 or null), so the row
// reads only the field it expects.
ConfigArgs Value(int32_t v) {
    return {.value1 = v};
}
ConfigArgs Values(int32_t v1, int32_t v2) {
    return {.value1 = v1, .value2 = v2};
}
// The pointer goes into block1 as it is; the row's arg and payload decide how many bytes are read
// from it. RunConfig returns 7 for a null block the row needs and sends nothing.
ConfigArgs Block(const void* p) {
    return {.block1 = p};
}
// Only the pointer is stored here; the reply bytes are copied into it only when the status byte is
// 0.
ConfigArgs Out(uint8_t* out) {
    return {.out = out};
}

} // namespace

extern "C" {

int32_t TerminalOutFactorySet(int32_t addr, const uint8_t* block21) {
    return Run(Config::TerminalOutFactorySet, addr, Block(block21));
}
// The 23 in the parameter's name is not checked here; the row decides how many bytes are read.
int32_t ConfigTerminalParam(int32_t addr, const uint8_t* param23) {
    return Run(Config::ConfigTerminalParam, addr, Block(param23));
}
int32_t SetTerminalAppType(int32_t addr, int32_t type) {
    return Run(Config::SetTerminalAppType, addr, Value(type));
}
int32_t SetTerminalFlag(int32_t addr, int32_t flag) {
    return Run(Config::SetTerminalFlag, addr, Value(flag));
}
int32_t SetTerminalCommType(int32_t addr, const uint8_t* block3) {
    return Run(Config::SetTerminalCommType, addr, Block(block3));
}
int32_t SetAddress(int32_t addr, int32_t newAddr) {
    return Run(Config::SetAddress, addr, Value(newAddr));
}
// The 16-bit pointer is passed as a plain block; the row's arg says whether its bytes are read in
// memory order or as a sized block.
int32_t SetRecordMode(int32_t addr, const uint16_t* mode) {
    return Run(Config::SetRecordMode, addr, Block(mode));
}
int32_t SetResponseTime(int32_t addr, const uint16_t* time) {
    return Run(Config::SetResponseTime, addr, Block(time));
}
int32_t SetCardInterval(int32_t addr, const uint16_t* interval) {
    return Run(Config::SetCardInterval, addr, Block(interval));
}
int32_t SetLock(int32_t addr, const uint16_t* lock) {
    return Run(Config::SetLock, addr, Block(lock));
}
int32_t SetCardOverTime(int32_t addr, const uint16_t* time) {
    return Run(Config::SetCardOverTime, addr, Block(time));
}
int32_t SetAccessMode(int32_t addr, int32_t mode) {
    return Run(Config::SetAccessMode, addr, Value(mode));
}
int32_t SetBlackOrWhiteVersion(int32_t addr, int32_t version) {
    return Run(Config::SetBlackOrWhiteVersion, addr, Value(version));
}
// One of the three readers: on status 0 the data behind the reply's status byte lands in param23;
// on any other result the buffer is not filled.
int32_t GetTerminalParam(int32_t addr, uint8_t* param23) {
    return Run(Config::GetTerminalParam, addr, Out(param23));
}
int32_t AuthGroup(int32_t addr, const uint8_t* block255) {
    return Run(Config::AuthGroup, addr, Block(block255));
}
// AuthGrade is a second exported name for the same command: it forwards unchanged and shares
// AuthGroup's row.
int32_t AuthGrade(int32_t addr, const uint8_t* block255) {
    return AuthGroup(addr, block255);
}
// No payload arguments: the default ConfigArgs is used.
int32_t InitTerminal(int32_t addr) {
    return Run(Config::InitTerminal, addr);
}
// The two keys go as block1 then block2, in that order; a null for either one the row needs gives
// 7 before anything is sent.
int32_t SetTerminalKey(int32_t addr, const uint8_t* key8a, const uint8_t* key8b) {
    return Run(Config::SetTerminalKey, addr, {.block1 = key8a, .block2 = key8b});
}
int32_t SetTerminalTime(int32_t addr, const uint8_t* time7) {
    return Run(Config::SetTerminalTime, addr, Block(time7));
}
int32_t ComminateTest(int32_t addr, uint8_t* out8) {
    return Run(Config::ComminateTest, addr, Out(out8));
}
int32_t SetTerminalIp(int32_t addr, const uint8_t* block12) {
    return Run(Config::SetTerminalIp, addr, Block(block12));
}
int32_t SetTerminalMac(int32_t addr, const uint8_t* mac6) {
    return Run(Config::SetTerminalMac, addr, Block(mac6));
}
// The port is passed as a whole int32_t; the row's arg decides how many of its low bits reach the
// terminal.
int32_t SetTerminalPort(int32_t addr, int32_t port) {
    return Run(Config::SetTerminalPort, addr, Value(port));
}
int32_t SetServerIp(int32_t addr, const uint8_t* ip4) {
    return Run(Config::SetServerIp, addr, Block(ip4));
}
int32_t SetServerPort(int32_t addr, int32_t port) {
    return Run(Config::SetServerPort, addr, Value(port));
}
// value1 carries pinId and value2 the password, in that order.
int32_t SetPinIdAndPd(int32_t addr, int32_t pinId, int32_t password) {
    return Run(Config::SetPinIdAndPd, addr, Values(pinId, password));
}
int32_t SetTerminalQuota(int32_t addr, int32_t first, int32_t second) {
    return Run(Config::SetTerminalQuota, addr, Values(first, second));
}
int32_t SetWuXianAddress(int32_t addr, int32_t wirelessAddr) {
    return Run(Config::SetWuXianAddress, addr, Value(wirelessAddr));
}
int32_t SetTerminalCardSector(int32_t addr, const uint8_t* sectors5) {
    return Run(Config::SetTerminalCardSector, addr, Block(sectors5));
}
int32_t DownLoadFont(int32_t addr, const uint8_t* font258) {
    return Run(Config::DownLoadFont, addr, Block(font258));
}
int32_t GetTerminalSN(int32_t addr, uint8_t* sn64) {
    return Run(Config::GetTerminalSN, addr, Out(sn64));
}
int32_t SetTerminalSN(int32_t addr, const uint8_t* sn8) {
    return Run(Config::SetTerminalSN, addr, Block(sn8));
}
int32_t SetCardTimeSegment(int32_t addr, const uint8_t* block33) {
    return Run(Config::SetCardTimeSegment, addr, Block(block33));
}
int32_t SetBeepTime(int32_t addr, const uint8_t* block60) {
    return Run(Config::SetBeepTime, addr, Block(block60));
}
int32_t SetAccessValidTime(int32_t addr, const uint8_t* block5) {
    return Run(Config::SetAccessValidTime, addr, Block(block5));
}
int32_t SetSuperPassword(int32_t addr, const uint8_t* password8) {
    return Run(Config::SetSuperPassword, addr, Block(password8));
}
int32_t SetLCDTitle(int32_t addr, const uint8_t* title16) {
    return Run(Config::SetLCDTitle, addr, Block(title16));
}

} // extern "C"
