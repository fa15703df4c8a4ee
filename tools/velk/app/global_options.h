// The options every command takes (--port, --tcp, --address, --baud, --wait,
// --json), before or after the command's name: `velk sn --json --port P` is
// `velk --json --port P sn`. Before the name also --help and --version. A
// "--" ends the options: the words after it are the command's as they stand.
// Pure: no I/O.
#pragma once

#include "core/command.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

struct GlobalWords {
    bool help = false;                // -h or --help before the command
    bool version = false;             // --version before the command
    std::vector<std::string> command; // the command's name and its own words, in order
};

// Takes the global options out of words into options. False with an error
// naming the option (never its value: it may be a secret) otherwise.
bool TakeGlobalOptions(const std::vector<std::string>& words, GlobalOptions& options,
                       GlobalWords& out, std::string& error);

// Every global option's name ("--port"), for hints after a mistyped one.
std::span<const std::string_view> GlobalOptionNames();

// The global options' lines of `velk --help`.
extern const char* const kGlobalOptionsUsage;

} // namespace velk::cli
