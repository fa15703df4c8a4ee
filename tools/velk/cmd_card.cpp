// velk card: the system's card record on the card on the reader (InitCard,
// WriteCard, ReadCard, ClearCard, UnInitCard, with SetCardSector and
// SetCardRootKey for the options).
#include "card_common.h"
#include "card_json.h"
#include "command.h"
#include "terminal.h"
#include "velk100.h"

#include <cstdint>
#include <string>

namespace velk::cli {

namespace {

// The field list lives in the head; UsageText adds the shared card options and the recovery note.
const char kUsageHead[] =
    "usage: velk card issue [--record FILE|-] [OPTIONS]\n"
    "       velk card read|clear|blank [OPTIONS]\n"
    "       velk card write --record FILE|- [OPTIONS]\n"
    "The system's card on the reader; its serial number is read first (it enters the keys).\n"
    "  issue   give the five sectors this installation's keys (InitCard); with --record, then\n"
    "          write the card record (WriteCard)\n"
    "  read    print the card record as one JSON object (ReadCard)\n"
    "  write   write the card record (WriteCard, also exported as UpdateCard)\n"
    "  clear   zero the data of the five sectors; the card stays issued (ClearCard)\n"
    "  blank   give the five sectors the transport keys back (UnInitCard)\n"
    "options:\n"
    "  --record FILE        the card record, a JSON object as card read prints it (- for\n"
    "                       standard input); every field is needed. Fields: data_0, data_15,\n"
    "                       data_44, data_53 (hex), number_28/_32/_36/_68/_72/_76, record_number\n"
    "                       (0-999999), and for the charge (S4) and water (S5) purses\n"
    "                       charge_/water_ value (signed 32-bit), word_a, word_b (0-65535; write\n"
    "                       stores 0, read shows the card's), field (32-bit) and date\n"
    "                       (\"YYYY-MM-DD HH:MM:SS\", 2000-2063; \"0000-00-00 00:00:00\" for "
    "none)\n";
const char kUsageTail[] =
    "A step that fails leaves the sectors before it done (the README's \"Half-issued cards\"\n"
    "tells how to recover): rerun write or clear; after a failed issue, run blank (it stops\n"
    "with 9 where issue stopped), then issue again.\n";

std::string UsageText() {
    return std::string(kUsageHead) + kCardOptionsUsage + kUsageTail;
}

// What a failure most likely means for each action, told with it.
std::string Hint(const std::string& action, int32_t r) {
    // An out-of-range code always gets the settings-file question, whatever the action.
    if (r == VELK_OUT_OF_RANGE)
        return " (is a setting of the file VELK100_SETTINGS names malformed?)";
    if (r == VELK_BAD_CHECKSUM && action == "read")
        return " (no record on the card: issued without one, or cleared)";
    // Every code other than refused or bad length gets no hint.
    if (r != VELK_REFUSED && r != VELK_BAD_LENGTH) return "";
    // Issue uses the transport key and the other actions use this installation's keys, so one
    // refusal points to opposite card states.
    if (action == "issue")
        return " (the card refused the transport key: already issued, or another installation's"
               " card)";
    return " (the card refused this installation's keys: not issued, or another installation's"
           " card)";
}

} // namespace

int RunCard(Invocation& call) {
    Args& args = call.args;
    const std::string usage = UsageText();
    if (args.Help()) return PrintHelp(usage.c_str());
    const auto recordFile = args.Value("record");
    CardOptions options;
    ReadCardOptions(args, options);
    const auto action = args.Next();
    // Argument and usage errors are all found before the terminal opens.
    if (!args.Finish()) return call.report.Usage(args.Error(), usage.c_str());
    if (!action || (*action != "issue" && *action != "read" && *action != "write" &&
                    *action != "clear" && *action != "blank"))
        return call.report.Usage("say issue, read, write, clear or blank", usage.c_str());
    const bool takesRecord = *action == "issue" || *action == "write";
    if (recordFile && !takesRecord)
        return call.report.Usage("--record goes with issue or write", usage.c_str());
    if (*action == "write" && !recordFile)
        return call.report.Usage("card write needs --record FILE", usage.c_str());

    // The buffer is zero-filled and is read into by read or filled from --record for issue and
    // write.
    uint8_t record[kCardRecordSize] = {};
    // The JSON is parsed and each field checked before the line opens, so a bad record touches no
    // card.
    if (recordFile) {
        json::Object document;
        std::string error;
        if (!ReadJsonDocument(*recordFile, document, error) ||
            !CardRecordFromJson(document, record, error))
            return call.report.Usage(error, usage.c_str());
    }

    // The Terminal is owned by this function and stays open until it returns. Every card call
    // below relies on it having opened.
    Terminal terminal;
    if (int rc = terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    // The card options take effect before the serial read, so every card call uses them.
    if (int rc = ApplyCardOptions(options, call.report)) return rc;
    const int32_t addr = call.global.address;
    const std::string what = "card " + *action;
    CardSerial card;
    // The serial is read first because every card call takes card.number.
    if (int rc = ReadCardSerial(addr, what, call.report, card)) return rc;
    call.report.Field("sn", card.text);
    const std::string named = what + " " + card.text;

    int32_t r = VELK_OK;
    if (*action == "issue") {
        // InitCard runs first. A failed WriteCard after it leaves the card issued, which is why
        // that message points to card write.
        r = InitCard(addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("issued card " + card.text);
        if (recordFile) {
            r = WriteCard(addr, card.number, record);
            if (r != VELK_OK)
                return call.report.Fail(named + ": writing the record (the card is issued: rerun "
                                                "card write)",
                                        r);
            call.report.Line("wrote the card record");
        }
    } else if (*action == "read") {
        // On success ReadCard fills record, which is printed both as a formatted line and as the
        // raw "record" field.
        r = ReadCard(addr, card.number, record);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        const JsonMembers members = CardRecordMembers(record);
        call.report.Line(JsonObjectText(members, true));
        call.report.RawField("record", JsonObjectText(members, false));
    } else if (*action == "write") {
        r = WriteCard(addr, card.number, record);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("wrote the card record to card " + card.text);
    } else if (*action == "clear") {
        r = ClearCard(addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("cleared card " + card.text);
    } else {
        r = UnInitCard(addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("card " + card.text + " has the transport keys again");
    }
    return 0;
}

} // namespace velk::cli
