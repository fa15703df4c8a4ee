// velk purse: a value block used as a purse (InitBurse, AddCash, DecCash, and
// ReadBlockData to show it).
#include "command.h"
#include "terminal.h"
#include "velk100.h"

#include <cstdint>
#include <cstring>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk purse init|add|dec --block N [--key HEX] [--key-type a|b] AMOUNT\n"
    "       velk purse show --block N [--key HEX] [--key-type a|b]\n"
    "A purse is a value block: init makes block N one holding AMOUNT, add and dec change it,\n"
    "show reads it. AMOUNT is a signed 32-bit integer (-2147483648..2147483647).\n"
    "  --block N        block number counted over the whole card (0-255), not a trailer\n";

// A value block holds the value three times (once inverted) and an address
// byte four times (twice inverted). True and the value when block has that form.
bool DecodeValueBlock(const uint8_t* block, int32_t& value) {
    uint32_t v[3];
    std::memcpy(v, block, 12);
    if (v[0] != v[2] || v[0] != ~v[1]) return false;
    if (block[12] != block[14] || block[13] != block[15] ||
        block[12] != static_cast<uint8_t>(~block[13]))
        return false;
    std::memcpy(&value, &v[0], 4);
    return true;
}

} // namespace

int RunPurse(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(kUsage);
    const auto block = args.Value("block");
    CardKey key;
    ReadCardKey(args, key);
    const auto action = args.Next(); // positional words after every option is taken
    const bool show = action && *action == "show";
    const auto amountText = show ? std::nullopt : args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (!action || (!show && *action != "init" && *action != "add" && *action != "dec"))
        return call.report.Usage("say init, add, dec or show", kUsage);
    int64_t number = 0;
    if (!block || !ParseInt(*block, 0, 255, number))
        return call.report.Usage("give --block N (0-255)", kUsage);
    int64_t amount = 0;
    if (!show && (!amountText || !ParseInt(*amountText, INT32_MIN, INT32_MAX, amount)))
        return call.report.Usage("AMOUNT must be a 32-bit integer", kUsage);

    Terminal terminal;
    if (int rc = terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    const int32_t addr = call.global.address;
    const auto index = static_cast<int32_t>(number);
    const auto value = static_cast<int32_t>(amount);
    const std::string what = "purse " + *action + " block " + std::to_string(number);
    int32_t r = VELK_OK;
    if (*action == "init") r = InitBurse(addr, index, key.type, key.key, value);
    if (*action == "add") r = AddCash(addr, index, key.type, key.key, value);
    if (*action == "dec") r = DecCash(addr, index, key.type, key.key, value);
    if (r != VELK_OK) return call.report.Fail(what, r);
    // Every action ends by showing what the purse holds now.
    uint8_t data[16] = {};
    r = ReadBlockData(addr, index, key.type, key.key, data);
    if (r != VELK_OK) return call.report.Fail(what + ": reading it back", r);
    int32_t held = 0;
    if (!DecodeValueBlock(data, held))
        return call.report.Fail("block " + std::to_string(number) + " (" + ToHex(data, 16) + ")",
                                VELK_NOT_PURSE);
    call.report.Line(std::to_string(held));
    call.report.Field("block", number);
    call.report.Field("value", held);
    return 0;
}

} // namespace velk::cli
