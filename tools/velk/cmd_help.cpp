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
    if (!topic) {
        PrintOverview(stdout);
        return 0;
    }
    if (*topic != "exit-codes") return call.report.Usage("the topic is exit-codes");
    std::fputs(ExitCodeText().c_str(), stdout);
    return 0;
}

} // namespace velk::cli
