// velk read: card blocks or sectors (ReadBlockData, ReadSectorData).
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk read (--block N | --sector N) [--key HEX] [--key-type a|b]\n"
    "Reads card blocks (16 bytes each) or sectors (their three data blocks, 48 bytes).\n"
    "  --block N        block number counted over the whole card from block 0 of sector 0\n"
    "                   (0-255; sector s of a 1K card has blocks 4s to 4s+3); N-M or all (0-63)\n"
    "  --sector N       sector number (0-255); N-M or all (0-15, a 1K card)\n";

// How the two read modes differ: option names the flag in messages and field names, allLast is the
// last number "all" expands to, and bytes is how many bytes of each 48-byte reply buffer are
// printed.
struct Target {
    const char* option;
    int64_t allLast;
    size_t bytes;
};
constexpr Target kBlock{"block", 63, 16};
constexpr Target kSector{"sector", 15, 48};

} // namespace

int RunRead(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage, kCardKeyUsage);
    const auto block = args.Value("block");
    const auto sector = args.Value("sector");
    CardKey key;
    ReadCardKey(args, key);
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (block.has_value() == sector.has_value())
        return call.report.Usage("give --block or --sector", kUsage);
    const Target& target = block ? kBlock : kSector;
    const std::string& text = block ? *block : *sector;
    Range range;
    // "all" becomes the text "0-63" for blocks or "0-15" for sectors before parsing; any given
    // range must lie within 0-255.
    if (!ParseRange(text == "all" ? "0-" + std::to_string(target.allLast) : text, 0, 255, range))
        return call.report.Usage(std::string("bad --") + target.option + " " + text, kUsage);

    // The terminal is opened only after every argument has been checked, so a usage error never
    // touches the line.
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;

    VelkSession* const session = call.terminal.Session();
    // The total feeds the progress display: --block 4-7 gives 4.
    const size_t total = static_cast<size_t>(range.last - range.first + 1);
    std::vector<std::string> read;
    int32_t r = VELK_OK;
    {
        Progress progress(stdout, call.global.progress,
                          std::string("reading ") + target.option + "s", total);
        for (int64_t n = range.first; n <= range.last; ++n) {
            // Sized for a sector reply; a block read fills and prints only the first 16 bytes.
            uint8_t data[48] = {};
            const auto index = static_cast<int32_t>(n);
            r = block ? VelkSessionReadBlockData(session, call.global.address, index, key.type,
                                                 key.key, data)
                      : VelkSessionReadSectorData(session, call.global.address, index, key.type,
                                                  key.key, data);
            // The first failed read stops the loop; the blocks or sectors read before it stay in
            // read and are still reported.
            if (r != VELK_OK) break;
            read.push_back(ToHex(data, target.bytes));
            call.report.Line(std::string(target.option) + " " + std::to_string(n) + ": " +
                             read.back());
            progress.Update(read.size());
        }
    }
    call.report.Field(std::string("first_") + target.option, range.first);
    call.report.Field(std::string(target.option) + "s", read);
    // The failing number is the first plus the count read: --block 4-7 failing on its third read
    // reports block 6.
    if (r != VELK_OK)
        return call.report.Fail(std::string("read ") + target.option + " " +
                                    std::to_string(range.first + static_cast<int64_t>(read.size())),
                                r);
    return 0;
}

} // namespace velk::cli
