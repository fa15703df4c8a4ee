// velk config show for one terminal, on its handle session: the
// parameter block, the identity block's serial number and model, and the
// answer to a communication test, as lines and JSON fields.
#pragma once

#include "core/report.h"
#include "velk100.h"

#include <cstdint>

namespace velk::cli {

// Reads them from the terminal at addr, the line open, in that order; each
// value goes into report as it is read (lines, and the JSON fields param,
// serial_number, model, identity, comm_test). Returns 0, or the result code
// of the first read that failed (report.Fail names it).
int ShowConfig(VelkSession* session, int32_t addr, Report& report);

} // namespace velk::cli
