// Driving every terminal of a fleet at once. Worker threads each take the
// next group of terminals (fleet_file.h: a TCP terminal alone, or every
// terminal of one serial device, one after another, so two sessions never
// share a port) and open a handle session of their own for it (a session
// belongs to the thread that opened it), so a terminal out of reach holds
// only its own worker. Each terminal's outcome is written as it ends, one
// result line (or block) apiece, whole: never mixed with another's.
#pragma once

#include "core/report.h"
#include "fleet/fleet_file.h"
#include "velk100.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk::cli {

// What became of one terminal.
struct FleetOutcome {
    int code = 0;                   // 0 or the exit status velk gives for it
    std::string reason;             // a failure's
    std::vector<std::string> lines; // a success's, for a person
    // The lines below the result line, each indented by two spaces, rather
    // than after it on the same line separated by "; ".
    bool block = false;
    std::string json; // a success's fields, ",\"key\":value..."
};

// A failure with its reason.
FleetOutcome FleetFailure(int code, std::string reason);
// What a command told in report with the exit status code: its lines and
// JSON fields when it succeeded, its last failure otherwise.
FleetOutcome FleetOutcomeOf(int code, const Report& report);

// Runs on a worker thread, with the terminal's line open on session; called
// for many terminals at once, so it shares nothing that it changes.
using FleetJob = std::function<FleetOutcome(VelkSession* session, const FleetTerminal& terminal)>;

struct FleetRunOptions {
    size_t jobs = 16;       // workers at most
    bool json = false;      // one JSON object a line: terminal, result, reason, the fields
    int32_t waitMs = -1;    // each session's reply wait; below 1 the library's
    uint32_t baud = 115200; // serial devices
    bool progress = false;  // "12/200 done, 3 failed" redrawn on standard error
};

// How a run ended: the terminals that failed, and of them those that failed
// as the system ran out of descriptors or memory (code kExitNoResources).
struct FleetTally {
    size_t failed = 0;
    size_t outOfResources = 0;
};

// Runs job on every terminal, writing each outcome to standard output as it
// ends. Returns how many failed (a line or connection that could not be
// opened fails every terminal of its group, with the reason).
FleetTally RunFleetJob(const std::vector<FleetTerminal>& terminals, const FleetJob& job,
                       const FleetRunOptions& options);

} // namespace velk::cli
