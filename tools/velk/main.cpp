// velk: drive a card terminal from the shell through the Velk100 library.
//   velk [--port DEV | --tcp HOST:PORT] [--address N] [--baud N] [--json] [--wait MS] COMMAND ...
// Exit status: the library's result code (0 success); 1 when the terminal could
// not be reached, 2 for a usage error, and the tool's own codes of report.h.
// Errors go to standard error with the meaning of the code.
#include "command.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velk::cli;

namespace {

void Usage(FILE* out) {
    std::fputs("usage: velk [OPTIONS] COMMAND [ARGS]   (velk COMMAND --help for each)\n"
               "Drives a card terminal through the Velk100 library.\n"
               "options:\n"
               "  --port DEV         serial port: a device path (/dev/ttyUSB0) or COMn\n"
               "                     (default: the VELK_PORT environment variable)\n"
               "  --tcp HOST:PORT    a terminal on the network instead\n"
               "  --address N        terminal address, 0-65535 (default 1)\n"
               "  --baud N           serial line rate (default 115200)\n"
               "  --wait MS          reply wait time, 1-10000 ms (default 5000)\n"
               "  --json             print one JSON object for scripts\n"
               "  -h, --help         this text\n"
               "commands:\n",
               out);
    for (const Command& c : Commands())
        std::fprintf(out, "  %-10s %s%s\n", c.name, c.summary, c.run ? "" : " (not available yet)");
    std::fputs("exit status: the library's result code (0 success, see velk100.h); 1 when the\n"
               "terminal could not be reached; 2 for a usage error; and velk's own:\n"
               "  64  purse: the command failed, but the card read back shows it done (do not\n"
               "      run it again)\n"
               "  65  purse: the command failed and the card read back does not show whether it\n"
               "      was done: look at the card (velk purse show) before anything else\n"
               "  66  list download: the list's count read back is not what was sent\n"
               "  67  output not written: file too large (the file-size limit, ulimit -f)\n"
               "  68  output not written: no space left on the device\n"
               "  69  output not written: another write error\n"
               "  70  records fetch: another velk run is using the terminal (try again later)\n"
               "  71  records fetch: the journal beside the file notes another terminal or does\n"
               "      not fit the file: nothing fetched (velk records --help)\n",
               out);
}

int UsageError(const std::string& error) {
    std::fprintf(stderr, "velk: %s\n", Printable(error).c_str());
    Usage(stderr);
    return kExitUsage;
}

// The installation settings file holds the card root key: readable by
// others, it gives the key away. Told once, naming the file, never its content.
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

bool TakesValue(const std::string& option) {
    return option == "--port" || option == "--tcp" || option == "--address" || option == "--baud" ||
           option == "--wait";
}

} // namespace

int main(int argc, char** argv) {
    GlobalOptions options;
    if (const char* port = std::getenv("VELK_PORT")) options.port = port;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        std::string value;
        const size_t eq = option.find('=');
        const bool inlineValue = option.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        if (option == "--help" || option == "-h") {
            Usage(stdout);
            return 0;
        }
        if (option == "--json") {
            options.json = true;
            continue;
        }
        // The option alone, never a value given with it (it may be a secret).
        if (!TakesValue(option)) return UsageError("unknown option " + option);
        if (!inlineValue) {
            if (i + 1 >= argc) return UsageError(option + " needs a value");
            value = argv[++i];
        }
        int64_t n = 0;
        if (option == "--port") {
            options.port = value;
        } else if (option == "--tcp") {
            options.tcp = value;
        } else if (option == "--address") {
            if (!ParseInt(value, 0, 0xFFFF, n)) return UsageError("--address takes 0 to 65535");
            options.address = static_cast<int32_t>(n);
        } else if (option == "--baud") {
            if (!ParseInt(value, 50, 4000000, n)) return UsageError("--baud takes a line rate");
            options.baud = static_cast<uint32_t>(n);
        } else if (option == "--wait") {
            if (!ParseInt(value, 1, 10000, n)) return UsageError("--wait takes 1 to 10000 ms");
            options.waitMs = static_cast<int32_t>(n);
        }
    }
    if (i >= argc) return UsageError("no command given");
    const std::string name = argv[i++];
    const Command* command = nullptr;
    for (const Command& c : Commands())
        if (name == c.name) command = &c;
    // Never repeated: a word out of place may be a secret.
    if (command == nullptr)
        return UsageError("unknown command (word " + std::to_string(i - 1) +
                          " of the command line; see velk --help)");
    if (command->run == nullptr) {
        std::fprintf(stderr, "velk: %s is not available yet\n", name.c_str());
        return kExitUsage;
    }
    options.progress = !options.json && isatty(STDOUT_FILENO) == 1;

    // A file-size limit (ulimit -f) would kill the tool without a word; a
    // write past it fails with EFBIG instead, and is told.
    std::signal(SIGXFSZ, SIG_IGN);
    WarnAboutSettingsFile();

    Args args(std::vector<std::string>(argv + i, argv + argc));
    Report report(options.json);
    Invocation call{options, args, report};
    const int status = command->run(call);
    if (args.Help()) return status;
    // A command that failed keeps its own status (its error is told already).
    if (const int err = report.Emit(stdout, status); err != 0 && status == 0) {
        Report failure(false);
        return WriteFailure(failure, "writing to standard output", err);
    }
    return status;
}
