// Terminal configuration: 36 exports, one pattern. Each sends one request of
// its command byte and payload over the transport of the session's mode and
// judges one status reply; the three readers copy their data from behind the
// status byte. The table in config_commands.cpp holds, per export, the
// command byte, how the payload is made from the arguments and how the reply
// is read; the exports in config_exports.cpp name their row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::mgmt {

// How the payload is made from the arguments after the terminal address.
enum class ConfigArg : uint8_t {
    None,        // no payload
    Byte,        // an 8-bit value: the low 8 bits of the argument
    Word,        // a 16-bit value: the low 16 bits, low byte first
    Dword,       // a 32-bit value, low byte first
    WordAt,      // a pointer to a 16-bit value: its two bytes in memory order
    Block,       // a pointer to a block: exactly `payload` bytes
    BlockPadded, // a pointer to a block of payload - 1 bytes, sent with a zero byte behind
    TwoBlocks,   // two pointers to blocks of payload / 2 bytes each, in order
    TwoWords,    // two 16-bit values, in order
};

// How the reply is read.
enum class ConfigReply : uint8_t {
    Status,     // the status byte alone
    StatusCopy, // status byte; on 0, `out` bytes from behind it go to the caller
    StatusData, // status byte and at least `out` bytes behind it, copied on 0
};

// One row per export, in table order.
enum class Config : uint8_t {
    TerminalOutFactorySet,
    ConfigTerminalParam,
    SetTerminalAppType,
    SetTerminalFlag,
    SetTerminalCommType,
    SetAddress,
    SetRecordMode,
    SetResponseTime,
    SetCardInterval,
    SetLock,
    SetCardOverTime,
    SetAccessMode,
    SetBlackOrWhiteVersion,
    GetTerminalParam,
    AuthGroup, // also exported as AuthGrade
    InitTerminal,
    SetTerminalKey,
    SetTerminalTime,
    ComminateTest,
    SetTerminalIp,
    SetTerminalMac,
    SetTerminalPort,
    SetServerIp,
    SetServerPort,
    SetPinIdAndPd,
    SetTerminalQuota,
    SetWuXianAddress,
    SetTerminalCardSector,
    DownLoadFont,
    GetTerminalSN,
    SetTerminalSN,
    SetCardTimeSegment,
    SetBeepTime,
    SetAccessValidTime,
    SetSuperPassword,
    SetLCDTitle,
    Count
};

struct ConfigCommand {
    Config id;
    const char* name; // the export's name
    uint8_t command;
    ConfigArg arg;
    uint16_t payload; // request payload bytes
    ConfigReply reply;
    uint16_t out; // bytes that go to the caller's block
};

constexpr size_t kConfigCount = static_cast<size_t>(Config::Count);
constexpr size_t kTerminalParamBytes = 23;
constexpr size_t kMaxConfigPayload = 258; // DownLoadFont

const ConfigCommand& ConfigRow(Config which);

// The arguments after the terminal address, as the export received them.
struct ConfigArgs {
    int32_t value1 = 0;
    int32_t value2 = 0;
    const void* block1 = nullptr;
    const void* block2 = nullptr;
    uint8_t* out = nullptr;
};

// Runs one configuration command. A null pointer the row needs gives 7 and
// sends nothing; otherwise the result of the exchange and its reply check.
int32_t RunConfig(CDatagram& session, Config which, int32_t address, const ConfigArgs& args);

} // namespace velk::mgmt
