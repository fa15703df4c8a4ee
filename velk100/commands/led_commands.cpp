/*
 * Switches the terminal's light or beeper: each public function passes its own command byte to one
 * shared helper, which runs a serial status command without payload and returns its result.
 */
#include "commands/led_commands.h"

#include "commands/command.h"
#include "frames/commands.h"

namespace velk::proto {

namespace {
int32_t Switch(CDatagram& s, int32_t address, uint8_t command) {
    // A null payload with size 0 sends only the command byte.
    return RunStatusCommand(s, Transport::Serial, static_cast<uint32_t>(address), command, nullptr,
                            0);
}
} // namespace

int32_t OpenLed(CDatagram& s, int32_t address) {
    return Switch(s, address, kCmdOpenLed);
}
int32_t CloseLed(CDatagram& s, int32_t address) {
    return Switch(s, address, kCmdCloseLed);
}
int32_t OpenBeep(CDatagram& s, int32_t address) {
    return Switch(s, address, kCmdOpenBeep);
}
int32_t CloseBeep(CDatagram& s, int32_t address) {
    return Switch(s, address, kCmdCloseBeep);
}

} // namespace velk::proto
