// Light and beeper commands: one frame without payload each, answered by a
// status reply. Always the serial exchange.
#pragma once

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::proto {

int32_t OpenLed(CDatagram& s, int32_t address);
int32_t CloseLed(CDatagram& s, int32_t address);
int32_t OpenBeep(CDatagram& s, int32_t address);
int32_t CloseBeep(CDatagram& s, int32_t address);

} // namespace velk::proto
