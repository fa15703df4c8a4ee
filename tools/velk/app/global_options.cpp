/*
 * Separates velk's global options from the command's words. TakeGlobalOptions walks the words
 * once: value options go through SetValue into GlobalOptions, --json, --help and --version set
 * flags, and every other word, a command's own options included, is kept in order in out.command.
 * kNames feeds the unknown-option hint and, through GlobalOptionNames, callers such as batch.
 */
#include "app/global_options.h"

#include "core/suggest.h"

namespace velk::cli {

namespace {

// These options take a value wherever they appear, before or after the command.
bool TakesValue(const std::string& option) {
    return option == "--port" || option == "--tcp" || option == "--address" || option == "--baud" ||
           option == "--wait";
}

bool SetValue(const std::string& option, const std::string& value, GlobalOptions& options,
              std::string& error) {
    // ParseInt bounds are inclusive: --address 65535 passes, 65536 fails.
    int64_t n = 0;
    if (option == "--port") {
        // --port and --tcp are stored as given, with no check here.
        options.port = value;
    } else if (option == "--tcp") {
        options.tcp = value;
    } else if (option == "--address") {
        // The comma expression sets error and then returns false.
        if (!ParseInt(value, 0, 0xFFFF, n)) return error = "--address takes 0 to 65535", false;
        options.address = static_cast<int32_t>(n);
    } else if (option == "--baud") {
        if (!ParseInt(value, 50, 4000000, n)) return error = "--baud takes a line rate", false;
        options.baud = static_cast<uint32_t>(n);
    } else if (option == "--wait") {
        if (!ParseInt(value, 1, 10000, n)) return error = "--wait takes 1 to 10000 ms", false;
        options.waitMs = static_cast<int32_t>(n);
    }
    return true;
}

// The hint candidates for an unknown option; -h is not among them.
constexpr std::string_view kNames[] = {"--port", "--tcp",  "--address", "--baud",
                                       "--wait", "--json", "--help",    "--version"};

} // namespace

std::span<const std::string_view> GlobalOptionNames() {
    return kNames;
}

const char* const kGlobalOptionsUsage =
    "options (before or after the command):\n"
    "  --port DEV         serial port: a device path (/dev/ttyUSB0) or COMn\n"
    "                     (default: the VELK_PORT environment variable)\n"
    "  --tcp HOST:PORT    a terminal on the network instead; HOST a name or an IPv4 address\n"
    "  --address N        terminal address, 0-65535 (default 1)\n"
    "  --baud N           serial line rate (default 115200)\n"
    "  --wait MS          reply wait time, 1-10000 ms (default: the library's, 5000)\n"
    "  --json             print JSON for scripts: one object per result\n"
    "  -h, --help         this text (after a command: that command's help)\n"
    "  --version          velk's version and the library's\n";

bool TakeGlobalOptions(const std::vector<std::string>& words, GlobalOptions& options,
                       GlobalWords& out, std::string& error) {
    // Once "--" is seen, every later word goes to the command as it stands, even --json.
    bool ended = false; // after "--"
    for (size_t i = 0; i < words.size(); ++i) {
        std::string option = words[i];
        const bool beforeCommand = out.command.empty();
        // A word not starting with '-', or "-" alone (batch's standard input), is a command word.
        if (ended || option.size() < 2 || option[0] != '-') {
            out.command.push_back(option);
            continue;
        }
        if (option == "--") {
            // "--" before any command word is an error; after one it is kept, so the command sees
            // it too.
            if (beforeCommand) return error = "no command given", false;
            ended = true;
            out.command.push_back(option);
            continue;
        }
        std::string value;
        const size_t eq = option.find('=');
        // Only long options split at '=': --wait=200 gives --wait and 200.
        const bool inlineValue = option.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        // --json=x is not taken as the flag; before the command it ends as an unknown option.
        if (option == "--json" && !inlineValue) {
            options.json = true;
            continue;
        }
        if (TakesValue(option)) {
            if (!inlineValue) {
                // The next word is taken as the value even when it looks like an option: --port
                // --json sets the port to "--json".
                if (i + 1 >= words.size()) return error = option + " needs a value", false;
                value = words[++i];
            }
            if (!SetValue(option, value, options, error)) return false;
            continue;
        }
        if (!beforeCommand) { // the command's own option
            // The original word is kept, so an inline =value reaches the command intact.
            out.command.push_back(words[i]);
            continue;
        }
        // --help after the command went to the command above, so only one before it sets help.
        if ((option == "--help" || option == "-h") && !inlineValue) {
            out.help = true;
        } else if (option == "--version" && !inlineValue) {
            out.version = true;
        } else {
            // The option alone, never a value given with it (it may be a secret).
            return error = "unknown option " + option + DidYouMean(option, kNames), false;
        }
    }
    // True even with no command word; callers check out.command.
    return true;
}

} // namespace velk::cli
