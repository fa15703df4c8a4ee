// velk write: one card block or sector (WriteBlockData, WriteSectorData).
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk write (--block N | --sector N) [--key HEX] [--key-type a|b] DATA\n"
    "Writes one card block (DATA: 16 bytes in hex) or a sector's three data blocks (48 bytes).\n"
    "  --block N        block number counted over the whole card (0-255); a sector's last\n"
    "                   block is its trailer (keys and access bits): a wrong one locks the sector\n"
    "  --sector N       sector number (0-255)\n";

} // namespace

int RunWrite(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage, kCardKeyUsage);
    const auto block = args.Value("block");
    const auto sector = args.Value("sector");
    CardKey key;
    ReadCardKey(args, key);
    // DATA is the one positional word; it is taken before Finish so that it is not left over.
    const auto data = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    // Equal presence means both flags or neither: exactly one of them must be given.
    if (block.has_value() == sector.has_value())
        return call.report.Usage("give --block or --sector", kUsage);
    int64_t number = 0;
    // Unlike read, write takes a single number: no range and no "all".
    if (!ParseInt(block ? *block : *sector, 0, 255, number))
        return call.report.Usage(block ? "bad --block" : "bad --sector", kUsage);
    // A block is 16 bytes and a sector's three data blocks are 48; --block 3 with 20 bytes of DATA
    // is refused here, before the terminal is opened.
    const size_t want = block ? 16 : 48;
    std::vector<uint8_t> bytes;
    if (!data || !ParseHex(*data, bytes) || bytes.size() != want)
        return call.report.Usage("DATA must be " + std::to_string(want) + " bytes in hex", kUsage);

    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;

    VelkSession* const session = call.terminal.Session();
    const auto index = static_cast<int32_t>(number);
    // One write per run: a trailer block is written like any other, with no check of its contents
    // here.
    const int32_t r = block ? VelkSessionWriteBlockData(session, call.global.address, index,
                                                        key.type, key.key, bytes.data())
                            : VelkSessionWriteSectorData(session, call.global.address, index,
                                                         key.type, key.key, bytes.data());
    // what names the target in both the failure and the success line, e.g. "sector 5".
    const std::string what = std::string(block ? "block " : "sector ") + std::to_string(number);
    if (r != VELK_OK) return call.report.Fail("write " + what, r);
    call.report.Line("wrote " + what);
    return 0;
}

} // namespace velk::cli
