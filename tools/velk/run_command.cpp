/*
 * Looks up commands by name in the Commands() table, runs one, prints the top-level help and warns
 * about a settings file others can read. RunCommand tags the report with the command's name and
 * gives it a reason source before the command runs, so any failure the command reports can carry
 * the terminal's own reason.
 */
#include "run_command.h"

#include "global_options.h"
#include "terminal.h"

#include <cstdlib>
#include <sys/stat.h>

namespace velk::cli {

// Linear scan: with duplicate names the first entry wins, and nullptr means no entry matched.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

int RunCommand(const std::string& name, Invocation& call) {
    const Command* command = FindCommand(name);
    // Never repeated: a word out of place may be a secret.
    if (command == nullptr)
        return call.report.Usage("unknown command (the command's name; see velk --help)");
    call.report.SetCommand(name);
    // The address is copied into the lambda but the terminal is captured by reference, so the
    // report must not ask for a reason after that Terminal is gone.
    const int32_t address = call.global.address;
    Terminal& terminal = call.terminal;
    call.report.SetReasonSource(
        [&terminal, address](int code) { return terminal.ReplyReason(code, address); });
    return command->run(call);
}

void PrintOverview(FILE* out) {
    std::fputs("usage: velk [OPTIONS] COMMAND [ARGS]   (velk COMMAND --help for each)\n"
               "Drives a card terminal through the Velk100 library.\n",
               out);
    std::fputs(kGlobalOptionsUsage, out);
    std::fputs("commands:\n", out);
    for (const Command& c : Commands())
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fputs(ExitCodeText().c_str(), out);
}

void WarnAboutSettingsFile() {
    const char* path = std::getenv("VELK100_SETTINGS");
    struct stat st {};
    // Stays silent when the variable is unset or empty, or when stat fails, for example on a
    // missing file.
    if (path == nullptr || *path == '\0' || stat(path, &st) != 0) return;
    // Only the bit for other users is checked; a file readable by its group draws no warning.
    if ((st.st_mode & S_IROTH) == 0) return;
    std::fprintf(stderr,
                 "velk: warning: the settings file %s (VELK100_SETTINGS) is readable by every "
                 "user; it holds keys: chmod o-r it\n",
                 Printable(path).c_str());
}

} // namespace velk::cli
