#include "app/run_command.h"

#include "app/global_options.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace velk::cli {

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
    const int32_t address = call.global.address;
    Terminal& terminal = call.terminal;
    call.report.SetReasonSource(
        [&terminal, address](int code) { return terminal.ReplyReason(code, address); });
    return command->run(call);
}

std::string OverviewText() {
    std::string text = "usage: velk [OPTIONS] COMMAND [ARGS]   (velk COMMAND --help for each)\n"
                       "Drives a card terminal through the Velk100 library.\n";
    text += kGlobalOptionsUsage;
    text += "commands:\n";
    for (const Command& c : Commands()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
        text += line;
    }
    return text + ExitCodeText();
}

void WarnAboutSettingsFile() {
    const char* path = std::getenv("VELK100_SETTINGS");
    struct stat st {};
    if (path == nullptr || *path == '\0' || stat(path, &st) != 0) return;
    if ((st.st_mode & S_IROTH) == 0) return;
    std::fprintf(stderr,
                 "velk: warning: the settings file %s (VELK100_SETTINGS) is readable by every "
                 "user; it holds keys: chmod o-r it\n",
                 Printable(path).c_str());
}

} // namespace velk::cli
