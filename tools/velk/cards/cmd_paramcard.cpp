// velk paramcard: parameter cards (WriteParamCard, ClearWaterParamCard) and
// the purse sectors of an issued card (WriteChargeBurse, WriteWaterBurse).
#include "cards/card_common.h"
#include "cards/card_json.h"
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velk::cli {

namespace {

// The size DATA must parse to for write. 28 bytes is 56 hex digits, so 27 or 29 bytes are refused.
constexpr size_t kParamRecordSize = 28;

const char kUsageHead[] =
    "usage: velk paramcard write DATA\n"
    "       velk paramcard clear\n"
    "       velk paramcard charge|water --record FILE|- [OPTIONS]\n"
    "  write   make the card on the reader a parameter card holding DATA, the 28-byte\n"
    "          parameter record in hex (WriteParamCard): sector 0 gets the parameter-card key\n"
    "          (param_card_key of the settings file VELK100_SETTINGS names), then the record\n"
    "  clear   empty a parameter card and give sector 0 the transport keys back\n"
    "          (ClearWaterParamCard)\n"
    "  charge  write the charge purse (S4) of a card this installation issued (WriteChargeBurse)\n"
    "  water   write the water purse (S5) likewise (WriteWaterBurse)\n"
    "options of charge and water:\n"
    "  --record FILE        the purse, a JSON object (- for standard input) with every field:\n"
    "                       value (signed 32-bit), word_a, word_b (0-65535), field (32-bit),\n"
    "                       date (\"YYYY-MM-DD HH:MM:SS\", 2000-2063; \"0000-00-00 00:00:00\"\n"
    "                       for none); the card's serial number is read from the card\n";
const char kUsageTail[] =
    "A write that fails after its first step leaves sector 0 with the parameter-card key: run\n"
    "paramcard clear. A clear that fails at its last step: run it again.\n";

std::string UsageText() {
    // The help is built as the head, then the shared card options, then the recovery note.
    return std::string(kUsageHead) + kCardOptionsUsage + kUsageTail;
}

} // namespace

int RunParamCard(Invocation& call) {
    Args& args = call.args;
    const std::string usage = UsageText();
    if (args.Help()) return PrintHelp(call.report, usage.c_str());
    const auto recordFile = args.Value("record");
    CardOptions options;
    ReadCardOptions(args, options);
    const auto action = args.Next();
    // A DATA word is taken only for write. The other actions take no positional word here.
    const bool write = action && *action == "write";
    const bool purse = action && (*action == "charge" || *action == "water");
    const auto data = write ? args.Next() : std::nullopt;
    if (!args.Finish()) return call.report.Usage(args.Error(), usage.c_str());
    if (!action || (!write && !purse && *action != "clear"))
        return call.report.Usage("say write, clear, charge or water", usage.c_str());
    // write and clear work on sector 0 with fixed keys, so --record and the card options are
    // accepted only for the purse actions.
    if (!purse && (recordFile || options.sectors || options.rootKey))
        return call.report.Usage("--record, --sectors and --root-key-file go with charge or water",
                                 usage.c_str());
    std::vector<uint8_t> param;
    if (write && (!data || !ParseHex(*data, param) || param.size() != kParamRecordSize))
        return call.report.Usage("DATA must be 28 bytes in hex", usage.c_str());
    if (purse && !recordFile)
        return call.report.Usage("paramcard " + *action + " needs --record FILE", usage.c_str());
    json::Object document;
    if (purse) {
        std::string error;
        // document is declared outside this block so the purse path can build the record again
        // once the card's serial number is known.
        if (!ReadJsonDocument(*recordFile, document, error))
            return call.report.Usage(error, usage.c_str());
        // Checked before the line opens; filled again with the card's serial number below.
        uint8_t check[kPurseRecordSize];
        // Serial number 0 is used only for this check; the record actually sent is built again
        // below.
        if (!PurseRecordFromJson(document, 0, check, error))
            return call.report.Usage(error, usage.c_str());
    }

    // NoteBuiltInKeys is called for every action before the terminal opens.
    NoteBuiltInKeys();
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    VelkSession* const session = call.terminal.Session();
    const int32_t addr = call.global.address;
    const std::string what = "paramcard " + *action;
    int32_t r = VELK_OK;
    if (write) {
        // write and clear never read the card's serial number and never apply the card options.
        r = VelkSessionWriteParamCard(session, addr, param.data());
        if (r != VELK_OK) return call.report.Fail(what + KeyRefusalReason(r), r);
        call.report.Line("wrote the parameter card");
    } else if (!purse) {
        r = VelkSessionClearWaterParamCard(session, addr);
        if (r != VELK_OK) return call.report.Fail(what + KeyRefusalReason(r), r);
        call.report.Line("cleared the parameter card");
    } else {
        // On the purse path the card options are applied first, then the serial is read, because
        // the purse record carries the card number.
        if (int rc = ApplyCardOptions(session, options, call.report)) return rc;
        CardSerial card;
        if (int rc = ReadCardSerial(session, addr, what, call.report, card)) return rc;
        call.report.Field("sn", card.text);
        uint8_t record[kPurseRecordSize];
        std::string error;
        // The second build uses card.number in place of the 0 used for the check.
        PurseRecordFromJson(document, card.number, record, error); // checked above
        // action can only be charge or water at this point.
        r = *action == "charge" ? VelkSessionWriteChargeBurse(session, addr, record)
                                : VelkSessionWriteWaterBurse(session, addr, record);
        if (r != VELK_OK) return call.report.Fail(what + " " + card.text + KeyRefusalReason(r), r);
        call.report.Line("wrote the " + *action + " purse of card " + card.text);
    }
    return 0;
}

} // namespace velk::cli
