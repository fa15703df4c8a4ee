// The velk tool's command table: every command is one entry with its name, a
// line for the overview and its function, each in its own cmd_*.cpp file.
// The terminal's session and line are in terminal.h; the option readers
// in args.h; output (text or JSON, errors, progress) in report.h.
#pragma once

#include "core/args.h"
#include "core/report.h"

#include <cstdint>
#include <span>
#include <string>

namespace velk::cli {

class Terminal;

// Options given before or after the command (global_options.h reads them).
struct GlobalOptions {
    std::string port;       // --port DEV (or VELK_PORT)
    std::string tcp;        // --tcp HOST:PORT
    int32_t address = 1;    // --address N: terminal address, 0..65535
    uint32_t baud = 115200; // --baud N
    int32_t waitMs = -1;    // --wait MS: reply wait time; -1 keeps the library's
    bool json = false;      // --json: one JSON object on standard output
    bool progress = false;  // progress bars (standard output is a terminal, no --json)
    bool inBatch = false;   // a line of velk batch
};

// What a command gets: the global options, its own arguments (after its name),
// the report it fills and the terminal it opens with what it needs (shared by
// the commands of a batch). It returns the exit status: the library's result
// code, 0 on success (exit_codes.h has every code).
struct Invocation {
    const GlobalOptions& global;
    Args& args;
    Report& report;
    Terminal& terminal;
};

using CommandFn = int (*)(Invocation& call);

struct Command {
    const char* name;
    const char* summary; // one line for `velk --help`
    CommandFn run;
    bool keys = false; // uses the installation keys of the settings file (VELK100_SETTINGS)
};

// The table, in the order `velk --help` lists it.
std::span<const Command> Commands();

// ---- the commands (one file each) ----
int RunPorts(Invocation& call); // cmd_ports.cpp
int RunSn(Invocation& call);    // cmd_sn.cpp
int RunRead(Invocation& call);  // cmd_read.cpp
int RunWrite(Invocation& call); // cmd_write.cpp
int RunPurse(Invocation& call); // cmd_purse.cpp
int RunLed(Invocation& call);   // cmd_led.cpp (led and beep)
int RunBeep(Invocation& call);  // cmd_led.cpp

int RunConfig(Invocation& call); // cmd_config.cpp (show, set, factory, init)
int RunClock(Invocation& call);  // cmd_clock.cpp

int RunServe(Invocation& call);  // cmd_serve.cpp
int RunFinger(Invocation& call); // cmd_finger.cpp
int RunCrypt(Invocation& call);  // cmd_crypt.cpp

int RunCard(Invocation& call);      // cmd_card.cpp
int RunParamCard(Invocation& call); // cmd_paramcard.cpp

int RunRecords(Invocation& call); // cmd_records.cpp
int RunList(Invocation& call);    // cmd_list.cpp

int RunWatch(Invocation& call); // cmd_watch.cpp
int RunBatch(Invocation& call); // cmd_batch.cpp
int RunFleet(Invocation& call); // cmd_fleet.cpp
int RunHelp(Invocation& call);  // cmd_help.cpp

// Runs one command by name with its arguments (the words after its name):
// what main and every line of a batch do. Fills report and returns the exit
// status; an unknown name is a usage error.
int RunCommand(const std::string& name, Invocation& call);

} // namespace velk::cli
