// velk help [TOPIC]: the overview, a command's help (as velk COMMAND --help),
// or the table of exit statuses (exit-codes).
#include "app/run_command.h"
#include "core/command.h"
#include "core/suggest.h"

#include <string_view>
#include <vector>

namespace velk::cli {

namespace {
// The usage printed for help --help.
const char kUsage[] =
    "usage: velk help [COMMAND | exit-codes | environment | files | examples]\n"
    "Prints the overview (as velk --help), a command's help (as velk COMMAND --help), the\n"
    "table of exit statuses, the environment variables velk reads, the files it reads and\n"
    "writes, or examples; with --json one object, the text in its field \"help\".\n";

const char kEnvironment[] =
    "environment:\n"
    "  VELK_PORT          the serial port when --port is not given\n"
    "  VELK100_SETTINGS   the installation settings file every session of the library\n"
    "                     reads (card keys, session options); card and paramcard warn\n"
    "                     when every user may read it, and name the built-in keys when\n"
    "                     the variable is unset\n"
    "  VELK_DES_KEY       crypt's key (8 bytes in hex) when --key-file is not given\n";

const char kFiles[] =
    "files:\n"
    "  FILE.csv           records fetch --out FILE.csv: the records, made 0600\n"
    "  FILE.csv.journal   beside it: what a fetch has taken and not yet deleted, so no\n"
    "                     record is written twice or lost (see velk records --help)\n"
    "  /run/lock/velk-terminal-SN.lock\n"
    "                     one records fetch per terminal at a time (/var/lock or /tmp\n"
    "                     when /run/lock is not there)\n"
    "  $VELK100_SETTINGS  read by the library (see environment)\n";

const char kExamples[] =
    "examples:\n"
    "  velk --port /dev/ttyUSB0 sn\n"
    "                     the serial number of the card on the reader\n"
    "  velk --tcp 192.168.1.20:5000 --address 3 records fetch --out site.csv\n"
    "                     every stored record of terminal 3, each exactly once, into site.csv\n"
    "  velk --port COM1 --json config show\n"
    "                     the terminal's parameters as one JSON object\n"
    "  velk fleet --terminals site.txt --out-dir records records fetch\n"
    "                     the records of many terminals at once\n"
    "  velk help read     the help of one command (as velk read --help)\n";

// Pairs a topic word with its text; the table built in RunHelp serves both lookup and hints.
struct Topic {
    const char* name;
    const char* text;
};
} // namespace

int RunHelp(Invocation& call) {
    // help --help shows this command's usage before any topic is read.
    if (call.args.Help()) return PrintHelp(call.report, kUsage);
    const auto topic = call.args.Next();
    // Finish refuses extra words, e.g. help read write.
    if (!call.args.Finish()) return call.report.Usage(call.args.Error());
    if (!topic) return PrintHelp(call.report, OverviewText());
    // exit-codes is checked apart from the table because its text comes from ExitCodeText.
    if (*topic == "exit-codes") return PrintHelp(call.report, ExitCodeText());
    const Topic topics[] = {
        {"environment", kEnvironment}, {"files", kFiles}, {"examples", kExamples}};
    // The fixed topics are matched before command names, so a command sharing a topic's name would
    // not be reached.
    for (const Topic& t : topics)
        if (*topic == t.name) return PrintHelp(call.report, std::string(t.text));
    if (const Command* command = FindCommand(*topic); command != nullptr) {
        // The command's own --help, through the same report.
        Args args({"--help"});
        Invocation asked{call.global, args, call.report, call.terminal};
        // The shared report is given the command's name before the command runs.
        call.report.SetCommand(command->name);
        return command->run(asked);
    }
    // A hint names a topic; the word itself is never repeated.
    std::vector<std::string_view> names{"exit-codes"};
    for (const Topic& t : topics)
        names.push_back(t.name);
    for (const Command& c : Commands())
        names.push_back(c.name);
    // An unknown topic is a usage error.
    return call.report.Usage("unknown help topic" + DidYouMean(*topic, names));
}

} // namespace velk::cli
