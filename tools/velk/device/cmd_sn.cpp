// velk sn: the serial number of the card on the reader (ReadCardSN).
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

namespace velk::cli {

namespace {
const char kUsage[] = "usage: velk sn\n"
                      "Reads the 6-byte serial number of the card on the terminal's reader.\n";
} // namespace

int RunSn(Invocation& call) {
    if (call.args.Help()) return PrintHelp(call.report, kUsage);
    // Any argument at all is refused, since sn takes none.
    if (!call.args.Finish()) return call.report.Usage(call.args.Error(), kUsage);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    VelkSession* const session = call.terminal.Session();
    // The serial number is six bytes; it is given as hex, both as a plain line and as the sn
    // field.
    uint8_t sn[6] = {};
    const int32_t r = VelkSessionReadCardSN(session, call.global.address, sn);
    // A failed read returns the library's result through Fail and prints nothing else.
    if (r != VELK_OK) return call.report.Fail("sn", r);
    call.report.Line(ToHex(sn, 6));
    call.report.Field("sn", ToHex(sn, 6));
    return 0;
}

} // namespace velk::cli
