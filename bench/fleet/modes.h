// The ways the bench fetches a fleet's records: one terminal after another
// through the flat API, or many at once through handle sessions.
#pragma once

#include "fetch.h"

#include <string>
#include <vector>

namespace velk::fleetbench {

struct RunResult {
    bool ran = false;
    std::string why; // when it did not run
    double seconds = 0;
    std::vector<FetchResult> terminals; // as the fleet lists them
};

// The flat API: one session, ConnectTcpTerminal to each terminal in turn.
RunResult RunSequential(const std::vector<TcpTerminal>& fleet, uint32_t waitMs);
// `jobs` handle sessions, each fetching the next terminal not yet taken.
RunResult RunConcurrent(const std::vector<TcpTerminal>& fleet, uint32_t waitMs, int jobs);

} // namespace velk::fleetbench
