// velk help [TOPIC]: the overview, or one topic of it (exit-codes).
#include "command.h"
#include "run_command.h"

namespace velk::cli {

namespace {
const char kUsage[] = "usage: velk help [exit-codes]\n"
                      "Prints the overview (as velk --help), or the table of exit statuses.\n";
} // namespace

int RunHelp(Invocation& call) {
    if (call.args.Help()) return PrintHelp(kUsage);
    const auto topic = call.args.Next();
    if (!call.args.Finish()) return call.report.Usage(call.args.Error());
    if (topic && *topic != "exit-codes") return call.report.Usage("the topic is exit-codes");
    // Help is text, also with --json: no result object after it (as after
    // --help). A batch still gives each of its lines one.
    if (!call.global.inBatch) call.report.Suppress();
    if (!topic)
        PrintOverview(stdout);
    else
        std::fputs(ExitCodeText().c_str(), stdout);
    return 0;
}

} // namespace velk::cli
