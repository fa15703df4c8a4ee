// velk purse: a value block used as a purse (InitBurse, AddCash, DecCash, and
// ReadBlockData to show it).
//
// Money never wraps and is never moved twice by accident: add and dec read the
// balance first and refuse a result the purse cannot hold (above 2147483647,
// or below zero unless --allow-negative) before anything is sent; and a value
// command that fails is followed by a read-back that tells whether the card
// changed, since a reply lost on the line does not mean the command was.
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk purse init|add|dec --block N [--key HEX] [--key-type a|b] [--allow-negative]\n"
    "                  AMOUNT\n"
    "       velk purse show --block N [--key HEX] [--key-type a|b]\n"
    "A purse is a value block: init makes block N one holding AMOUNT, add and dec change it,\n"
    "show reads it. AMOUNT is 0 to 2147483647.\n"
    "  --block N        block number counted over the whole card (0-255), not a trailer\n"
    "  --allow-negative let dec take the purse below zero (down to -2147483648)\n"
    "add and dec read the purse first and send nothing (exit status 7) when the result would\n"
    "be above 2147483647 or, without --allow-negative, below zero.\n"
    "When init, add or dec fails (no reply, a reply lost or garbled on the line...), the card\n"
    "may have changed all the same: the block is read back and compared with the balance\n"
    "before, and the exit status says what happened:\n"
    "  the library's result code  the purse is as before: the command was not done, and it\n"
    "                             is safe to run it again\n"
    "  64  the purse changed by AMOUNT (init: holds AMOUNT): the command was done; do not run\n"
    "      it again\n"
    "  65  the purse could not be read back, or changed otherwise: look at it (purse show)\n"
    "      before anything else\n";

// A value block holds the value three times (once inverted) and an address
// byte four times (twice inverted). The value when block has that form.
std::optional<int32_t> DecodeValueBlock(const uint8_t* block) {
    uint32_t v[3];
    std::memcpy(v, block, 12);
    if (v[0] != v[2] || v[0] != ~v[1]) return std::nullopt;
    if (block[12] != block[14] || block[13] != block[15] ||
        block[12] != static_cast<uint8_t>(~block[13]))
        return std::nullopt;
    int32_t value = 0;
    std::memcpy(&value, &v[0], 4);
    return value;
}

struct BlockRead {
    int32_t result = VELK_OK;
    uint8_t data[16] = {};
};

// The block; a read right after a failed command may meet that command's late
// reply (result 4), or a line still settling: a few tries.
BlockRead ReadBack(VelkSession* session, int32_t addr, int32_t index, const CardKey& key,
                   int tries) {
    BlockRead b;
    for (int i = 0; i < tries; ++i) {
        b.result = VelkSessionReadBlockData(session, addr, index, key.type, key.key, b.data);
        if (b.result == VELK_OK) break;
    }
    return b;
}

// After a value command that failed with `failure`: what the card holds now,
// and whether the command took effect. Returns the exit status.
int JudgeFailure(Invocation& call, const std::string& what, int32_t failure,
                 const std::string& action, const BlockRead& before, int64_t amount,
                 const CardKey& key, int32_t index) {
    Report& report = call.report;
    report.Fail(what, failure);
    report.Field("command_result", failure);
    constexpr int kTries = 3;
    const BlockRead after =
        ReadBack(call.terminal.Session(), call.global.address, index, key, kTries);
    const std::optional<int32_t> held =
        after.result == VELK_OK ? DecodeValueBlock(after.data) : std::nullopt;
    const std::optional<int32_t> was =
        before.result == VELK_OK ? DecodeValueBlock(before.data) : std::nullopt;
    if (was) report.Field("before", *was);
    if (held) report.Field("value", *held);
    if (after.result != VELK_OK) {
        report.Field("outcome", std::string("unknown"));
        report.Note("reading block " + std::to_string(index) + " back failed too (" +
                    ResultReason(after.result) +
                    "): whether the command was done is not known; look at the purse (velk "
                    "purse show) before running it again");
        return kExitPurseUnknown;
    }
    const std::string holds =
        held ? "the purse holds " + std::to_string(*held) : "block is not a purse";
    const std::string wasText = was ? " (was " + std::to_string(*was) + ")" : "";
    const bool unchanged =
        before.result == VELK_OK && std::memcmp(before.data, after.data, sizeof after.data) == 0;
    int64_t expected = amount;
    if (was && action == "add") expected = static_cast<int64_t>(*was) + amount;
    if (was && action == "dec") expected = static_cast<int64_t>(*was) - amount;
    const bool knowsTarget = action == "init" || was.has_value();
    // The block as it was (byte for byte): not done, and doing it again is
    // sound (for init, or an amount of 0, whatever it holds).
    if (unchanged) {
        report.Field("outcome", std::string("not taken"));
        report.Note(holds + ", as before: the " + action +
                    " was not done; it is safe to run it again");
        return failure;
    }
    if (held && knowsTarget && *held == expected) {
        report.Field("outcome", std::string("taken"));
        report.Note(holds + wasText + ": the " + action +
                    " was done despite the failure; do not run it again");
        return kExitPurseTaken;
    }
    report.Field("outcome", std::string("unknown"));
    report.Note(holds + wasText + ", neither as before nor as asked: look at the card before " +
                "running the command again");
    return kExitPurseUnknown;
}

} // namespace

int RunPurse(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage, kCardKeyUsage);
    const auto block = args.Value("block");
    const bool allowNegative = args.Flag("allow-negative");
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
    if (!show && (!amountText || !ParseInt(*amountText, 0, INT32_MAX, amount)))
        return call.report.Usage("AMOUNT must be 0 to 2147483647", kUsage);
    if (allowNegative && *action != "dec")
        return call.report.Usage("--allow-negative is for dec", kUsage);

    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;

    VelkSession* const session = call.terminal.Session();
    const int32_t addr = call.global.address;
    const auto index = static_cast<int32_t>(number);
    const auto value = static_cast<int32_t>(amount);
    const std::string blockText = "block " + std::to_string(number);
    const std::string what = "purse " + *action + " " + blockText;

    // The balance before: the limits are checked against it, and a failure
    // is judged by it. init needs none (the block need not be a purse yet).
    BlockRead before;
    if (!show) before = ReadBack(session, addr, index, key, 1);
    if (*action == "add" || *action == "dec") {
        if (before.result != VELK_OK) return call.report.Fail(what + ": reading it", before.result);
        const std::optional<int32_t> was = DecodeValueBlock(before.data);
        if (!was)
            return call.report.Fail(blockText + " (" + ToHex(before.data, 16) + ")",
                                    VELK_NOT_PURSE);
        const int64_t result = *action == "add" ? static_cast<int64_t>(*was) + amount
                                                : static_cast<int64_t>(*was) - amount;
        const int64_t lowest = allowNegative ? INT32_MIN : 0;
        if (result > INT32_MAX || result < lowest) {
            call.report.Field("value", *was);
            return call.report.Fail(
                what, VELK_OUT_OF_RANGE,
                std::to_string(*was) + (*action == "add" ? " + " : " - ") + std::to_string(amount) +
                    " = " + std::to_string(result) + " is " +
                    (result > INT32_MAX ? "above the purse's maximum 2147483647"
                                        : "below zero (--allow-negative allows it)") +
                    "; nothing sent");
        }
    }

    int32_t r = VELK_OK;
    if (*action == "init") r = VelkSessionInitBurse(session, addr, index, key.type, key.key, value);
    if (*action == "add") r = VelkSessionAddCash(session, addr, index, key.type, key.key, value);
    if (*action == "dec") r = VelkSessionDecCash(session, addr, index, key.type, key.key, value);
    if (r != VELK_OK) {
        // A refusal (9), an argument the library would not send (7) or no
        // session (8) left the card as it was; every other failure (a lost,
        // late or garbled reply, a line that failed mid-way) may hide a done
        // command.
        if (r == VELK_REFUSED || r == VELK_OUT_OF_RANGE || r == VELK_NOT_OPEN)
            return call.report.Fail(what, r);
        return JudgeFailure(call, what, r, *action, before, amount, key, index);
    }
    // Every action ends by showing what the purse holds now.
    uint8_t data[16] = {};
    r = VelkSessionReadBlockData(session, addr, index, key.type, key.key, data);
    if (r != VELK_OK) return call.report.Fail(what + ": reading it back", r);
    const std::optional<int32_t> held = DecodeValueBlock(data);
    if (!held) return call.report.Fail(blockText + " (" + ToHex(data, 16) + ")", VELK_NOT_PURSE);
    call.report.Line(std::to_string(*held));
    call.report.Field("block", number);
    call.report.Field("value", *held);
    return 0;
}

} // namespace velk::cli
