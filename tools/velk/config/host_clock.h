// The host's clock as a terminal's clock takes it.
#pragma once

#include "config/terminal_clock.h"

namespace velk::cli {

// The host's local time now, to the second (a leap second counts as 59).
ClockTime HostLocalTime();

} // namespace velk::cli
