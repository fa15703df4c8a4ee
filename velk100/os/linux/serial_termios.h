// The termios form of a serial line setup, as a pure function on the
// structure (no system call), so the whole mapping can be checked directly.
#pragma once

#include "os/serial_device.h"

#include <termios.h>

namespace velk::os {

// Raw mode, receiver on, modem control lines ignored, then the fields of
// `config`. A field out of range keeps its value in `t`. A rate without a
// termios constant leaves the speed alone and sets `arbitraryRate`: the caller
// sets it through SetArbitraryBaud. True when every field was taken.
bool ApplyLineConfig(termios& t, const LineConfig& config, bool& arbitraryRate);

} // namespace velk::os
