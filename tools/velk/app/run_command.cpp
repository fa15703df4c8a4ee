#include "app/run_command.h"

#include "app/global_options.h"
#include "core/suggest.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace velk::cli {

const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

std::string UnknownCommand(const std::string& name) {
    std::vector<std::string_view> names;
    for (const Command& c : Commands())
        names.push_back(c.name);
    return "unknown command" + DidYouMean(name, names);
}

namespace {

// The library's message boxes, as velk's own lines on standard error. The
// settings file's problems are not among them: a command that needs a key the
// file cannot give fails with the library's reason, which names the file and
// line, and to any other command the file is nothing.
void TellMessageBox(const char* text, const char* caption, void*) {
    const std::string_view kSettings = "Velk100 settings";
    if (caption != nullptr && caption == kSettings) return;
    std::string line = text != nullptr ? text : "";
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::fprintf(stderr, "velk: %s: %s\n", Printable(caption ? caption : "").c_str(),
                 Printable(line).c_str());
}

} // namespace

void TakeLibraryMessages() {
    VelkSetMessageBoxHandler(&TellMessageBox, nullptr);
}

int RunCommand(const std::string& name, Invocation& call) {
    const Command* command = FindCommand(name);
    // Never repeated: a word out of place may be a secret.
    if (command == nullptr) return call.report.Usage(UnknownCommand(name));
    if (command->keys) WarnAboutSettingsFile();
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
    static bool warned = false; // once a run, however many commands of a batch use the keys
    if (warned) return;
    warned = true;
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
