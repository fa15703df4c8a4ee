// Fingerprint module commands. Each wraps one module command packet in a
// terminal frame with a command byte of its own and, except the template
// upload, waits for the module's answer on the serial exchange and returns
// its confirmation code (a signed byte: codes of 0x80 and above come back
// negative). WriteFingerCard is an ordinary status command that chooses its
// transport by mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/commands.h"

namespace velk {
class CDatagram;
}

namespace velk::proto {

// One module command: its terminal command byte, instruction, the widths of
// its parameters (1: low byte; 2: 16 bits, high byte first) and the answer
// bytes it needs (0: no answer awaited).
struct ModuleCommand {
    const char* name;
    uint8_t terminalCommand;
    uint8_t instruction;
    uint8_t paramCount;
    uint8_t paramWidths[3];
    uint8_t answerBytes;
};

enum class Finger : uint8_t {
    Image,
    Genchar,
    Search,
    Regmodel,
    Storechar,
    UpChar,
    ClearImage,
    Vfypwd,
};

// The eight module commands, in the order of Finger.
inline constexpr ModuleCommand kModuleCommands[] = {
    {"GetAttendImage", kCmdAttendImage, 0x01, 0, {}, 12},
    {"GetAttendGenchar", kCmdAttendGenchar, 0x02, 1, {1}, 12},
    {"GetSearch", kCmdSearch, 0x04, 3, {1, 2, 2}, 16},
    {"GetRegmodel", kCmdRegmodel, 0x05, 0, {}, 12},
    {"GetStorechar", kCmdStorechar, 0x06, 2, {1, 2}, 12},
    {"GetAttendUpChar", kCmdAttendUpChar, 0x08, 1, {1}, 0},
    {"ClearImage", kCmdClearImage, 0x0D, 0, {}, 12},
    {"GetVfypwd", kCmdVfypwd, 0x13, 0, {}, 12},
};

inline const ModuleCommand& ModuleCommandOf(Finger command) {
    return kModuleCommands[static_cast<size_t>(command)];
}

// The module command sent with a terminal command byte, or null.
inline const ModuleCommand* FindModuleCommand(uint8_t terminalCommand) {
    for (const ModuleCommand& c : kModuleCommands)
        if (c.terminalCommand == terminalCommand) return &c;
    return nullptr;
}

// Largest command packet (the search) and answer (the search's).
constexpr size_t kMaxCommandPacket = 17;
constexpr size_t kMaxAnswer = 16;

// Builds the command packet of `command` for `address` with its parameters
// (as many as the command takes). Returns the packet size.
size_t BuildModuleCommand(uint8_t* out, size_t capacity, const ModuleCommand& command,
                          uint32_t address, const int32_t* params);

int32_t GetAttendImage(CDatagram& s, int32_t address);
int32_t GetAttendGenchar(CDatagram& s, int32_t address, int32_t bufferId);
int32_t GetRegmodel(CDatagram& s, int32_t address);
int32_t GetStorechar(CDatagram& s, int32_t address, int32_t bufferId, int32_t page);
int32_t GetSearch(CDatagram& s, int32_t address, int32_t bufferId, int32_t startPage,
                  int32_t pageCount, uint16_t* pageFound);
int32_t GetAttendUpChar(CDatagram& s, int32_t address, int32_t bufferId);
int32_t ClearImage(CDatagram& s, int32_t address);
int32_t GetVfypwd(CDatagram& s, int32_t address);
int32_t WriteFingerCard(CDatagram& s, int32_t address, const uint8_t* data8);

} // namespace velk::proto
