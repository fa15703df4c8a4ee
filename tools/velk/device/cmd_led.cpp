// velk led, velk beep: the terminal's light and beeper (OpenLed, CloseLed,
// OpenBeep, CloseBeep).
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

namespace velk::cli {

namespace {

const char kLedUsage[] = "usage: velk led on|off\nSwitches the terminal's light on or off.\n";
const char kBeepUsage[] = "usage: velk beep on|off\nSwitches the terminal's beeper on or off.\n";

using SwitchCall = int32_t(VELK_CALL*)(VelkSession*, int32_t);

// Shared by led and beep: one positional on|off, then the serial line, then one library call; name
// is both the message text and the JSON key.
int Switch(Invocation& call, const char* name, const char* usage, SwitchCall on, SwitchCall off) {
    if (call.args.Help()) return PrintHelp(call.report, usage);
    const auto state = call.args.Next();
    // Finish runs before on|off is checked, so a stray extra word is told as the usage error.
    if (!call.args.Finish()) return call.report.Usage(call.args.Error(), usage);
    if (!state || (*state != "on" && *state != "off"))
        return call.report.Usage("say on or off", usage);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    const int32_t r = (*state == "on" ? on : off)(call.terminal.Session(), call.global.address);
    const std::string what = std::string(name) + " " + *state;
    // A failed call is told as "led on" (say) with the library's result code as the exit status.
    if (r != VELK_OK) return call.report.Fail(what, r);
    call.report.Line(what);
    call.report.Field(name, *state);
    return 0;
}

} // namespace

int RunLed(Invocation& call) {
    return Switch(call, "led", kLedUsage, &VelkSessionOpenLed, &VelkSessionCloseLed);
}

int RunBeep(Invocation& call) {
    return Switch(call, "beep", kBeepUsage, &VelkSessionOpenBeep, &VelkSessionCloseBeep);
}

} // namespace velk::cli
