/*
 * Builds and runs terminal configuration commands over a CDatagram session, using one table row
 * per Config value. Each row gives the command code, how to build the request payload from
 * ConfigArgs, the payload length, and how to read the reply. RunConfig looks up the row with
 * ConfigRow, fills a zeroed stack payload with MakePayload, and then calls either
 * proto::RunStatusCommand or proto::RunDataCommand depending on the reply kind. Where the row asks
 * for it, RunConfig copies reply bytes into args.out. TableIsSound checks the table at compile
 * time, so the runtime paths skip their own length checks.
 */
#include "management/config_commands.h"

#include "frames/byte_order.h"
#include "frames/commands.h"

#include "commands/command.h"
#include "frames/frame.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>

namespace velk::mgmt {

namespace {

using A = ConfigArg;
using R = ConfigReply;
using C = Config;

// clang-format off
constexpr ConfigCommand kTable[] = {
    // id                          name                      cmd   payload from         bytes  reply          out
    {C::TerminalOutFactorySet,  "TerminalOutFactorySet",  proto::kCmdTerminalOutFactorySet, A::BlockPadded, 22, R::Status,     0},
    {C::ConfigTerminalParam,    "ConfigTerminalParam",    proto::kCmdConfigTerminalParam, A::Block,       23, R::Status,     0},
    {C::SetTerminalAppType,     "SetTerminalAppType",     proto::kCmdSetTerminalAppType, A::Byte,         1, R::Status,     0},
    {C::SetTerminalFlag,        "SetTerminalFlag",        proto::kCmdSetTerminalFlag, A::Word,         2, R::Status,     0},
    {C::SetTerminalCommType,    "SetTerminalCommType",    proto::kCmdSetTerminalCommType, A::Block,        3, R::Status,     0},
    {C::SetAddress,             "SetAddress",             proto::kCmdSetAddress, A::Word,         2, R::Status,     0},
    {C::SetRecordMode,          "SetRecordMode",          proto::kCmdSetRecordMode, A::WordAt,       2, R::Status,     0},
    {C::SetResponseTime,        "SetResponseTime",        proto::kCmdSetResponseTime, A::WordAt,       2, R::Status,     0},
    {C::SetCardInterval,        "SetCardInterval",        proto::kCmdSetCardInterval, A::WordAt,       2, R::Status,     0},
    {C::SetLock,                "SetLock",                proto::kCmdSetLock, A::WordAt,       2, R::Status,     0},
    {C::SetCardOverTime,        "SetCardOverTime",        proto::kCmdSetCardOverTime, A::WordAt,       2, R::Status,     0},
    {C::SetAccessMode,          "SetAccessMode",          proto::kCmdSetAccessMode, A::Byte,         1, R::Status,     0},
    {C::SetBlackOrWhiteVersion, "SetBlackOrWhiteVersion", proto::kCmdSetBlackOrWhiteVersion, A::Dword,        4, R::Status,     0},
    {C::GetTerminalParam,       "GetTerminalParam",       proto::kCmdGetTerminalParam, A::None,         0, R::StatusData, 23},
    {C::AuthGroup,              "AuthGroup",              proto::kCmdAuthGroup, A::Block,      255, R::Status,     0},
    {C::InitTerminal,           "InitTerminal",           proto::kCmdInitTerminal, A::None,         0, R::Status,     0},
    {C::SetTerminalKey,         "SetTerminalKey",         proto::kCmdSetTerminalKey, A::TwoBlocks,   16, R::Status,     0},
    {C::SetTerminalTime,        "SetTerminalTime",        proto::kCmdSetTerminalTime, A::Block,        7, R::Status,     0},
    {C::ComminateTest,          "ComminateTest",          proto::kCmdComminateTest, A::None,         0, R::StatusCopy, 8},
    {C::SetTerminalIp,          "SetTerminalIp",          proto::kCmdSetTerminalIp, A::Block,       12, R::Status,     0},
    {C::SetTerminalMac,         "SetTerminalMac",         proto::kCmdSetTerminalMac, A::Block,        6, R::Status,     0},
    {C::SetTerminalPort,        "SetTerminalPort",        proto::kCmdSetTerminalPort, A::Word,         2, R::Status,     0},
    {C::SetServerIp,            "SetServerIp",            proto::kCmdSetServerIp, A::Block,        4, R::Status,     0},
    {C::SetServerPort,          "SetServerPort",          proto::kCmdSetServerPort, A::Word,         2, R::Status,     0},
    {C::SetPinIdAndPd,          "SetPinIdAndPd",          proto::kCmdSetPinIdAndPd, A::TwoWords,     4, R::Status,     0},
    {C::SetTerminalQuota,       "SetTerminalQuota",       proto::kCmdSetTerminalQuota, A::TwoWords,     4, R::Status,     0},
    {C::SetWuXianAddress,       "SetWuXianAddress",       proto::kCmdSetWuXianAddress, A::Word,         2, R::Status,     0},
    {C::SetTerminalCardSector,  "SetTerminalCardSector",  proto::kCmdSetTerminalCardSector, A::Block,        5, R::Status,     0},
    {C::DownLoadFont,           "DownLoadFont",           proto::kCmdDownLoadFont, A::Block,      258, R::Status,     0},
    {C::GetTerminalSN,          "GetTerminalSN",          proto::kCmdGetTerminalSN, A::None,         0, R::StatusCopy, 64},
    {C::SetTerminalSN,          "SetTerminalSN",          proto::kCmdSetTerminalSN, A::Block,        8, R::Status,     0},
    {C::SetCardTimeSegment,     "SetCardTimeSegment",     proto::kCmdSetCardTimeSegment, A::Block,       33, R::Status,     0},
    {C::SetBeepTime,            "SetBeepTime",            proto::kCmdSetBeepTime, A::Block,       60, R::Status,     0},
    {C::SetAccessValidTime,     "SetAccessValidTime",     proto::kCmdSetAccessValidTime, A::Block,        5, R::Status,     0},
    {C::SetSuperPassword,       "SetSuperPassword",       proto::kCmdSetSuperPassword, A::Block,        8, R::Status,     0},
    {C::SetLCDTitle,            "SetLCDTitle",            proto::kCmdSetLCDTitle, A::Block,       16, R::Status,     0},
};
// clang-format on

constexpr size_t kStatusOffset = proto::kPayloadOffset; // reply offset 7
// With the status byte at offset 7, returned data starts at offset 8.
constexpr size_t kDataOffset = kStatusOffset + 1;       // behind the status byte

// Runs only at compile time and fails if any row breaks an assumption that ConfigRow, MakePayload
// or RunConfig relies on.
consteval bool TableIsSound() {
    if (std::size(kTable) != kConfigCount) return false;
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const ConfigCommand& c = kTable[i];
        // ConfigRow indexes the table directly by enum value, so each row must sit at its own id.
        // The payload bound keeps MakePayload's writes inside RunConfig's kMaxConfigPayload
        // buffer.
        if (static_cast<size_t>(c.id) != i || c.payload > kMaxConfigPayload) return false;
        // Every copy from behind the status byte stays inside the reply buffer.
        if (kDataOffset + c.out > FrameBuffer::kCapacity) return false;
        // TwoBlocks splits the payload into equal halves. SetTerminalKey's 16 bytes become 8 bytes
        // from block1 and 8 from block2, and an odd length would drop a byte.
        if (c.arg == A::TwoBlocks && c.payload % 2 != 0) return false;
        // StatusData rows copy out into a local array of 1 + kTerminalParamBytes bytes, so their
        // reply length must fit in it.
        if (c.reply == R::StatusData && c.out > kTerminalParamBytes) return false;
    }
    return true;
}
// Reordering the table or enlarging a row beyond these bounds stops the build instead of
// corrupting memory at run time.
static_assert(TableIsSound(), "configuration table out of order or out of bounds");

// Fills payload from the arguments; false when a pointer the row needs is null.
bool MakePayload(const ConfigCommand& c, const ConfigArgs& a, uint8_t* payload) {
    const auto v1 = static_cast<uint32_t>(a.value1);
    const auto v2 = static_cast<uint32_t>(a.value2);
    switch (c.arg) {
    case A::None:
        return true;
    case A::Byte:
        // Only the low 8 bits are sent, so 0x1234 becomes 0x34.
        payload[0] = static_cast<uint8_t>(v1);
        return true;
    case A::Word:
        // The value is written little-endian: 0x1234 is sent as bytes 0x34, 0x12.
        bytes::WriteLe16(payload, v1);
        return true;
    case A::Dword:
        bytes::WriteLe32(payload, v1);
        return true;
    case A::TwoWords:
        // value1 fills bytes 0–1 and value2 fills bytes 2–3, each little-endian.
        bytes::WriteLe16(payload, v1);
        bytes::WriteLe16(payload + 2, v2);
        return true;
    // WordAt rows copy their two bytes from block1 with no reordering, so the caller must supply
    // them already in wire order.
    case A::WordAt:
    case A::Block:
        if (a.block1 == nullptr) return false;
        std::memcpy(payload, a.block1, c.payload);
        return true;
    case A::BlockPadded:
        if (a.block1 == nullptr) return false;
        // Only payload − 1 bytes come from the caller and the last byte is forced to zero. For
        // TerminalOutFactorySet that is 21 copied bytes and a zero at index 21.
        std::memcpy(payload, a.block1, c.payload - 1u);
        payload[c.payload - 1u] = 0;
        return true;
    case A::TwoBlocks:
        if (a.block1 == nullptr || a.block2 == nullptr) return false;
        std::memcpy(payload, a.block1, c.payload / 2u);
        std::memcpy(payload + c.payload / 2u, a.block2, c.payload / 2u);
        return true;
    }
    // Reached only if the row's arg holds a value none of the cases name.
    return false;
}

} // namespace

// No bounds check is made; which must be a valid Config below kConfigCount.
const ConfigCommand& ConfigRow(Config which) {
    return kTable[static_cast<size_t>(which)];
}

// Returns VELK_OUT_OF_RANGE before any transmission when a pointer the row needs is null.
// Otherwise it returns the result of the proto call, or VELK_REFUSED for a nonzero data status.
int32_t RunConfig(CDatagram& s, Config which, int32_t address, const ConfigArgs& args) {
    const ConfigCommand& c = ConfigRow(which);
    // Zeroing the buffer means None rows send no bytes and nothing uninitialised is ever sent.
    uint8_t payload[kMaxConfigPayload] = {};
    if (!MakePayload(c, args, payload)) return VELK_OUT_OF_RANGE;
    // Both StatusCopy and StatusData rows write into args.out, so it is checked before anything is
    // sent.
    if (c.reply != R::Status && args.out == nullptr) return VELK_OUT_OF_RANGE;
    const auto addr = static_cast<uint32_t>(address);
    const auto mode = proto::Transport::ByMode;

    switch (c.reply) {
    case R::Status:
        return proto::RunStatusCommand(s, mode, addr, c.command, payload, c.payload);
    case R::StatusCopy: {
        // Only the status byte is required: a shorter reply gives its own
        // checksum bytes and then the zeros of the cleared reply buffer.
        const int32_t r = proto::RunStatusCommand(s, mode, addr, c.command, payload, c.payload);
        // Copies c.out bytes from just past the status byte. GetTerminalSN, for example, takes
        // reply bytes 8 through 71, which TableIsSound keeps within FrameBuffer::kCapacity.
        if (r == VELK_OK) std::memcpy(args.out, s.Reply().bytes + kDataOffset, c.out);
        return r;
    }
    case R::StatusData: {
        // RunDataCommand is asked for 1 + c.out bytes, the status byte plus the parameters; for
        // GetTerminalParam that is 24.
        uint8_t data[1 + kTerminalParamBytes] = {};
        static_assert(sizeof data == 1 + kTerminalParamBytes);
        const int32_t r =
            proto::RunDataCommand(s, mode, addr, c.command, payload, c.payload, data, 1u + c.out);
        if (r != VELK_OK) return r;
        // A nonzero status byte from the terminal is recorded on the session as VELK_REFUSED, and
        // args.out is left untouched.
        if (data[0] != 0) {
            s.SetResult(VELK_REFUSED);
            return VELK_REFUSED;
        }
        std::memcpy(args.out, data + 1, c.out);
        return VELK_OK;
    }
    }
    // Reached only if the row's reply holds a value none of the cases name.
    return VELK_OUT_OF_RANGE;
}

} // namespace velk::mgmt
