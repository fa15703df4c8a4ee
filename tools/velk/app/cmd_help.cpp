// velk help [TOPIC]: the overview, or one topic of it (exit-codes).
#include "app/run_command.h"
#include "core/command.h"

namespace velk::cli {

namespace {
const char kUsage[] =
    "usage: velk help [exit-codes]\n"
    "Prints the overview (as velk --help), or the table of exit statuses; with --json\n"
    "one object, the text in its field \"help\".\n";
} // namespace

int RunHelp(Invocation& call) {
    if (call.args.Help()) return PrintHelp(call.report, kUsage);
    const auto topic = call.args.Next();
    if (!call.args.Finish()) return call.report.Usage(call.args.Error());
    if (topic && *topic != "exit-codes") return call.report.Usage("the topic is exit-codes");
    // With --json the text is the "help" field of the command's one object.
    return PrintHelp(call.report, topic ? ExitCodeText() : OverviewText());
}

} // namespace velk::cli
