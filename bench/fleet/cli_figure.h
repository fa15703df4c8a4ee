// The velk tool against a plain program: `velk fleet --jobs 1 records fetch`
// over a fleet of TCP terminals, timed as a user runs it, beside
// velkfleetanchor (plain C over the public API) making the same exchanges
// with the same terminals and the same durable writes (each batch noted,
// written and synced before its delete; nothing for a terminal without
// records), each on a fleet of its own with full stores.
#pragma once

#include <string>
#include <vector>

namespace velk::fleetbench {

struct CliFigure {
    bool ran = false;
    std::string why;        // when it did not run, or a run failed
    double velkSeconds = 0; // the median run
    double anchorSeconds = 0;
};

struct CliFigureSettings {
    std::string termsim;
    std::string velk;
    std::string anchor;
    long terminals = 1000;
    long records = 20;
    long waitMs = 1000;
    long runs = 3; // of each, in turns
};

CliFigure RunCliFigure(const CliFigureSettings& settings);

} // namespace velk::fleetbench
