// Line events as the session hears of them: what changed between two readings
// of the driver's line counters, in the bits of WM_COMM_LINEERROR and
// WM_COMM_MODEM.
#pragma once

#include "os/serial_device.h"

#include <cstdint>

namespace velk {

// Line error bits (lParam of WM_COMM_LINEERROR).
constexpr uint32_t CE_RXOVER = 0x01;   // input buffer overrun
constexpr uint32_t CE_OVERRUN = 0x02;  // hardware overrun
constexpr uint32_t CE_RXPARITY = 0x04; // parity error
constexpr uint32_t CE_FRAME = 0x08;    // framing error
constexpr uint32_t CE_BREAK = 0x10;    // break received

// Modem bits (lParam of WM_COMM_MODEM).
constexpr uint32_t kModemRing = 4;
constexpr uint32_t kModemCarrier = 8;

struct LineEvents {
    uint32_t errors = 0; // CE_* bits; 0 when none
    uint32_t modem = 0;  // kModem* bits; 0 when none
};

// The events between two readings of the counters (they wrap at 2^32).
LineEvents CompareLineCounters(const os::LineCounters& before, const os::LineCounters& after);

} // namespace velk
