// A program run as a user runs it, timed from fork to its end.
#pragma once

#include <string>
#include <vector>

namespace velk::fleetbench {

// Runs argv with its standard output thrown away: its exit status (-1 when
// it could not run) and the wall time it took.
int RunTimed(const std::vector<std::string>& argv, double& seconds);

} // namespace velk::fleetbench
