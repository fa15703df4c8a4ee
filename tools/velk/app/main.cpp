// velk: drive a card terminal from the shell through the Velk100 library.
//   velk [OPTIONS] COMMAND [ARGS] [OPTIONS]
// Exit status: the library's result code (0 success), or one of velk's own
// codes; exit_codes.h holds every code with its meaning. Errors go to
// standard error with the meaning of the code.
#include "app/global_options.h"
#include "app/run_command.h"
#include "core/command.h"
#include "fleet/descriptor_limit.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velk::cli;

namespace {

int UsageError(const std::string& error) {
    std::fprintf(stderr, "velk: %s\nvelk: see 'velk --help'\n", Printable(error).c_str());
    return kExitUsage;
}

// Writes what report holds: 0, or the status of a failed write.
int Emit(const Report& report, int status) {
    if (const int err = report.Emit(stdout, status); err != 0 && status == 0) {
        Report failure(false);
        return WriteFailure(failure, "writing to standard output", err);
    }
    return status;
}

int PrintVersion(bool json) {
    char library[32] = {};
    const bool known = GetDllVersion(library) > 0;
    Report report(json);
    report.Line(std::string("velk ") + VELK_TOOL_VERSION);
    report.Line(std::string("library ") + (known ? library : "(unknown)"));
    report.Field("velk", VELK_TOOL_VERSION);
    report.Field("library", known ? library : "");
    return Emit(report, 0);
}

} // namespace

int main(int argc, char** argv) {
    GlobalOptions options;
    if (const char* port = std::getenv("VELK_PORT")) options.port = port;
    GlobalWords words;
    std::string error;
    if (!TakeGlobalOptions(std::vector<std::string>(argv + 1, argv + argc), options, words, error))
        return UsageError(error);
    if (words.version) return PrintVersion(options.json);
    if (words.help) {
        Report report(options.json);
        PrintHelp(report, OverviewText());
        return Emit(report, 0);
    }
    if (words.command.empty()) return UsageError("no command given");
    const std::string name = words.command[0];
    if (FindCommand(name) == nullptr)
        // Never repeated: a word out of place may be a secret.
        return UsageError(UnknownCommand(name));
    options.progress = !options.json && isatty(STDOUT_FILENO) == 1;

    // A file-size limit (ulimit -f) would kill the tool without a word; a
    // write past it fails with EFBIG instead, and is told.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every descriptor the system allows: a fleet drives many terminals at once.
    RaiseDescriptorLimit();
    TakeLibraryMessages();

    Args args(std::vector<std::string>(words.command.begin() + 1, words.command.end()));
    for (const std::string_view option : GlobalOptionNames())
        args.Know(std::string(option));
    Report report(options.json);
    Terminal terminal;
    Invocation call{options, args, report, terminal};
    // A command that failed keeps its own status (its error is told already).
    return Emit(report, RunCommand(name, call));
}
