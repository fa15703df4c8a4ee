// velk clock sync: the terminal's clock to the host's local time, or to a
// given time (SetTerminalTime). Carried on the serial line or over TCP.
#include "config/host_clock.h"
#include "config/terminal_clock.h"
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk clock sync [--time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "Sets the terminal's clock to the host's local time, or to the time given, and prints\n"
    "the time set. The terminal takes it as seven BCD bytes: century, year, month, day,\n"
    "hour, minute, second.\n"
    "  --time T         a real date and time, years 0001-9999 (e.g. \"2025-03-14 09:30:00\")\n";

} // namespace

int RunClock(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const auto given = args.Value("time");
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (!action || *action != "sync") return call.report.Usage("say sync", kUsage);
    std::optional<ClockTime> time;
    if (given) {
        time = ParseClock(*given);
        if (!time)
            return call.report.Usage("--time takes a real date and time, \"YYYY-MM-DD HH:MM:SS\"",
                                     kUsage);
    }

    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    if (!time) time = HostLocalTime(); // read once the line is open, right before it is sent
    const ClockBcd bcd = EncodeClock(*time);
    const int32_t r =
        VelkSessionSetTerminalTime(call.terminal.Session(), call.global.address, bcd.data());
    const std::string text = ClockText(*time);
    if (r != VELK_OK) return call.report.Fail("set the clock to " + text, r);
    call.report.Line("clock set to " + text);
    call.report.Field("time", text);
    return 0;
}

} // namespace velk::cli
