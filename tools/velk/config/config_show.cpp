/*
 * Reads three things from one terminal in a fixed order: the 23-byte parameter block, the identity
 * block and an 8-byte communication-test answer. Each is written to the report as a line and a
 * JSON field right after it is read. A failed read stops there and returns through report.Fail, so
 * output from the earlier reads stays in the report.
 */
#include "config/config_show.h"

#include "config/config_decode.h"
#include "core/args.h"

namespace velk::cli {

int ShowConfig(VelkSession* session, int32_t addr, Report& report) {
    uint8_t param[23] = {};
    int32_t r = VelkSessionGetTerminalParam(session, addr, param);
    if (r != VELK_OK) return report.Fail("read the parameter block", r);
    report.Line("parameter block     " + SpacedHex(param, sizeof param));
    report.Field("param", ToHex(param, sizeof param));

    uint8_t identity[kIdentityBytes] = {};
    r = VelkSessionGetTerminalSN(session, addr, identity);
    if (r != VELK_OK) return report.Fail("read the serial number", r);
    const TerminalIdentity id = DecodeIdentity(identity);
    report.Line("serial number       " + id.serial);
    report.Line("model               " + id.model);
    report.Field("serial_number", id.serial);
    report.Field("model", id.model);
    report.Field("identity", ToHex(identity, sizeof identity));

    uint8_t test[8] = {};
    r = VelkSessionComminateTest(session, addr, test);
    if (r != VELK_OK) return report.Fail("communication test", r);
    report.Line("communication test  " + SpacedHex(test, sizeof test));
    report.Field("comm_test", ToHex(test, sizeof test));
    return 0;
}

} // namespace velk::cli
