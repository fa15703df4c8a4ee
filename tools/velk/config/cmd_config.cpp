// velk config: what the terminal tells of itself (GetTerminalParam,
// GetTerminalSN, ComminateTest), its settings (the Set* exports, one row each
// in config_settings.cpp), factory settings (TerminalOutFactorySet) and
// initialisation (InitTerminal). Carried on the serial line or over TCP.
#include "config/config_set.h"
#include "config/config_settings.h"
#include "config/config_show.h"
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <string>
#include <vector>

namespace velk::cli {

namespace {

// Built on first use and kept for the whole program, because the settings table from SettingsUsage
// is only added at run time. Callers pass its c_str() on to the report.
const std::string& Usage() {
    static const std::string text =
        "usage: velk config show\n"
        "       velk config set NAME VALUE... [NAME VALUE...] [--secret-file FILE|-]\n"
        "       velk config factory HEX|@FILE\n"
        "       velk config init\n"
        "show     the parameter block (23 bytes, in hex: its layout is the terminal's), the\n"
        "         serial number and model from the terminal's identity block, and the answer\n"
        "         to a communication test. No export reads back a terminal's clock,\n"
        "         network settings, keys or the other settings below.\n"
        "set      one or more settings, each checked before anything is sent, then sent in\n"
        "         the order given (address last); a failure stops there, and the settings\n"
        "         before it stay set. Numbers are decimal or 0x hex; HEX bytes may have\n"
        "         spaces, colons or dashes between them; @FILE reads the hex from a file.\n"
        "         Secrets are never taken on the command line: terminal-key, super-password\n"
        "         and pin's password come from the file --secret-file names (- for standard\n"
        "         input), one secret per run, and are shown as (set).\n"
        "factory  TerminalOutFactorySet: the 21-byte factory settings block.\n"
        "init     InitTerminal: initialise the terminal (a terminal may go back to its\n"
        "         factory settings and drop its records and lists).\n"
        "settings (NAME VALUE, what it sets, the export that sends it):\n" +
        SettingsUsage();
    return text;
}

int UsageError(Invocation& call, const std::string& error) {
    return call.report.Usage(error, Usage().c_str());
}

// Finish comes before the line is opened, so an extra word is refused without contacting the
// terminal.
int Show(Invocation& call) {
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    return ShowConfig(call.terminal.Session(), call.global.address, call.report);
}

// --secret-file is taken as an option before TakeSettings reads the remaining words. Every setting
// is parsed and checked there before the terminal is opened, so one bad value means nothing is
// sent.
int Set(Invocation& call) {
    const auto secretFile = call.args.Value("secret-file");
    std::vector<SettingValue> values;
    std::string error;
    if (!TakeSettings(call.args, secretFile, values, error)) return UsageError(call, error);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    return SendSettings(call.terminal.Session(), call.global.address, values, call.report);
}

// The single word may be @FILE, which is replaced in place by the file's text and then parsed as
// hex. Anything but exactly 21 bytes is refused before the line opens; 20 bytes from a short file,
// for example, is refused.
int Factory(Invocation& call) {
    auto block = call.args.Next();
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    std::vector<uint8_t> bytes;
    std::string error;
    if (block && !ExpandHexFile(*block, error)) return UsageError(call, "factory: " + error);
    if (!block || !ParseHex(*block, bytes) || bytes.size() != 21)
        return UsageError(call, "factory takes 21 bytes in hex");
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    // Session() is the connection that Open has just made, and the address is the global one given
    // for the run.
    const int32_t r = VelkSessionTerminalOutFactorySet(call.terminal.Session(), call.global.address,
                                                       bytes.data());
    if (r != VELK_OK) return call.report.Fail("factory settings (TerminalOutFactorySet)", r);
    call.report.Line("factory settings written");
    call.report.Field("factory", ToHex(bytes.data(), bytes.size()));
    return 0;
}

// Takes no words, and the command goes out as soon as the line is open, with no confirmation
// asked.
int Init(Invocation& call) {
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t r = VelkSessionInitTerminal(call.terminal.Session(), call.global.address);
    if (r != VELK_OK) return call.report.Fail("initialise the terminal (InitTerminal)", r);
    call.report.Line("terminal initialised");
    call.report.Field("init", "done");
    return 0;
}

} // namespace

// Help is checked before the action word. Each branch then finishes the arguments itself (Set does
// so inside TakeSettings), and a missing or unknown action gets the same message.
int RunConfig(Invocation& call) {
    if (call.args.Help()) return PrintHelp(call.report, Usage().c_str());
    const auto action = call.args.Next();
    if (!action) return UsageError(call, "say show, set, factory or init");
    if (*action == "show") return Show(call);
    if (*action == "set") return Set(call);
    if (*action == "factory") return Factory(call);
    if (*action == "init") return Init(call);
    return UsageError(call, "say show, set, factory or init");
}

} // namespace velk::cli
