// velk card: the system's card record on the card on the reader (InitCard,
// WriteCard, ReadCard, ClearCard, UnInitCard, with SetCardSector and
// SetCardRootKey for the options).
#include "cards/card_common.h"
#include "cards/card_json.h"
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velk::cli {

namespace {

// The limits this help names (1-10000 cards, 0-3600 seconds) are the same bounds RunCard passes to
// ParseInt, so a change to one must be made in both.
const char kUsageHead[] =
    "usage: velk card issue [--record FILE|-] [--count N [--card-wait S]] [OPTIONS]\n"
    "       velk card read|clear|blank [OPTIONS]\n"
    "       velk card write --record FILE|- [OPTIONS]\n"
    "       velk card template\n"
    "The system's card on the reader; its serial number is read first (it enters the keys).\n"
    "  issue   give the five sectors this installation's keys (InitCard); with --record, then\n"
    "          write the card record (WriteCard)\n"
    "          --count N (1-10000, default 1): issue N cards one after another; after each\n"
    "          card, place the next one on the reader: velk waits up to --card-wait S\n"
    "          seconds (0-3600, default 60) for a card it has not issued yet, else stops\n"
    "          with 73\n"
    "  read    print the card record as one JSON object (ReadCard)\n"
    "  write   write the card record (WriteCard, also exported as UpdateCard)\n"
    "  clear   zero the data of the five sectors; the card stays issued (ClearCard)\n"
    "  blank   give the five sectors the transport keys back (UnInitCard)\n"
    "  template  print an empty card record to start from (no terminal needed): every field,\n"
    "          zero; it is accepted as it stands by --record\n"
    "options:\n"
    "  --record FILE        the card record, a JSON object as card read prints it (- for\n"
    "                       standard input); every field is needed, once. Unknown, missing or\n"
    "                       out-of-range fields are usage errors naming the field.\n"
    "  --count N            issue: how many cards (1-10000, default 1)\n"
    "  --card-wait S        issue --count: seconds to wait for each next card (0-3600,\n"
    "                       default 60)\n";
const char kFieldsHead[] =
    "card record fields (116 bytes; numbers little-endian; named by their place on the card,\n"
    "the old names by the record offset are still read):\n";
const char kFieldsTail[] =
    "    signed: -2147483648 to 2147483647; date: \"YYYY-MM-DD HH:MM:SS\", years 2000-2063, or\n"
    "    \"0000-00-00 00:00:00\" for none; word_a, word_b: write stores 0, read shows the card's\n";
const char kUsageTail[] =
    "A step that fails leaves the sectors before it done (the README's \"Half-issued cards\"\n"
    "tells how to recover): rerun write or clear; after a failed issue, run blank (it stops\n"
    "with 9 where issue stopped), then issue again.\n";

// The help is built in this order: the head, the shared card options, the fields head, the
// per-field lines from CardRecordFieldsHelp, the fields tail, then the recovery note.
std::string UsageText() {
    return std::string(kUsageHead) + kCardOptionsUsage + kFieldsHead + CardRecordFieldsHelp() +
           kFieldsTail + kUsageTail;
}

// Builds the record from kCardRecordSize zero bytes, so every field shows its zero value. The same
// members are rendered twice, as card read renders them: with true for the printed line and with
// false for the raw "record" field. That is why --record accepts the output as it stands. The
// terminal is never opened.
int PrintTemplate(Invocation& call) {
    const uint8_t empty[kCardRecordSize] = {};
    const JsonMembers members = CardRecordMembers(empty);
    call.report.Line(JsonObjectText(members, true));
    call.report.RawField("record", JsonObjectText(members, false));
    return 0;
}

// What a failure most likely means for each action, told with it.
std::string Hint(const std::string& action, int32_t r) {
    // An out-of-range code first gets whatever reason KeyRefusalReason gives. The settings-file
    // question is used only when that reason is empty.
    if (r == VELK_OUT_OF_RANGE) {
        const std::string why = KeyRefusalReason(r);
        return why.empty() ? " (is a setting of the file VELK100_SETTINGS names malformed?)" : why;
    }
    // A bad checksum is explained only for read, the one action here that checks a stored record.
    if (r == VELK_BAD_CHECKSUM && action == "read")
        return " (no record on the card: issued without one, or cleared)";
    // Every code other than refused or bad length gets no hint, so the failure line carries only
    // the action and the serial number.
    if (r != VELK_REFUSED && r != VELK_BAD_LENGTH) return "";
    // Issue authenticates with the transport key, while every other action uses this
    // installation's keys. So the same refusal codes point to opposite card states.
    if (action == "issue")
        return " (the card refused the transport key: already issued, or another installation's"
               " card)";
    return " (the card refused this installation's keys: not issued, or another installation's"
           " card)";
}

// Issues count cards one after another: the card on the reader, then each
// new card placed there (a card issued in this run is never issued again).
// Prints one line per card; stops at the first failure, or with
// kExitNotPresented when no new card comes within waitSeconds.
int IssueCards(Invocation& call, const CardSerial& first, size_t count, int64_t waitSeconds,
               const uint8_t* record) {
    using Clock = std::chrono::steady_clock;
    VelkSession* const session = call.terminal.Session();
    const int32_t addr = call.global.address;
    // issued holds the serial texts in issue order and is what the "sns" field reports. seen holds
    // the number of every card tried in this run.
    std::vector<std::string> issued;
    std::set<uint32_t> seen;
    // For example, a failure after 3 of 10 cards ends the message with "(3 of 10 cards issued)".
    const auto told = [&]() {
        return " (" + std::to_string(issued.size()) + " of " + std::to_string(count) +
               " cards issued)";
    };
    // Every exit, failures included, reports "sns" and "issued", so the caller learns which cards
    // are done. meaning is passed to Fail only when it is non-empty, and a zero rc returns 0
    // without a failure line.
    const auto finish = [&](int rc, const std::string& what, const std::string& meaning) {
        call.report.Field("sns", issued);
        call.report.Field("issued", static_cast<int64_t>(issued.size()));
        if (rc == 0) return 0;
        return meaning.empty() ? call.report.Fail(what + told(), rc)
                               : call.report.Fail(what + told(), rc, meaning);
    };
    // Progress goes to stdout and counts issued cards. The prompts for the next card go to stderr.
    Progress progress(stdout, call.global.progress, "issuing cards", count);
    CardSerial card = first;
    while (true) {
        // The card is marked before InitCard is tried, so a card already tried in this run is
        // never tried again.
        seen.insert(card.number);
        const std::string named = "card issue " + card.text;
        int32_t r = VelkSessionInitCard(session, addr, card.number);
        // Stops at the first failed issue. The cards issued before it stay issued and are listed
        // by finish.
        if (r != VELK_OK) return finish(r, named + Hint("issue", r), "");
        if (record != nullptr) {
            // record is null when no --record was given. WriteCard runs only after InitCard has
            // succeeded, so a failure here leaves an issued card, and the message points to card
            // write rather than blank.
            r = VelkSessionWriteCard(session, addr, card.number, record);
            if (r != VELK_OK)
                return finish(
                    r, named + ": writing the record (the card is issued: rerun card write)", "");
        }
        issued.push_back(card.text);
        call.report.Line("issued card " + card.text + (record ? ", wrote the card record" : ""));
        progress.Update(issued.size());
        // Returning as soon as count cards are done means no prompt and no wait follow the last
        // card.
        if (issued.size() == count) return finish(0, "", "");

        // The prompt is flushed at once so the operator sees it while the loop below polls the
        // reader.
        std::fprintf(stderr, "card %zu of %zu issued (SN %s); place the next card\n", issued.size(),
                     count, card.text.c_str());
        std::fflush(stderr);
        // The deadline restarts for each card. With waitSeconds 0 the loop still makes one poll
        // before giving up.
        const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
        bool found = false;
        while (!found) {
            uint8_t sn[6] = {};
            // Refused and bad length are taken to mean that no card is on the reader, and polling
            // goes on; any other code ends the run.
            r = VelkSessionReadCardSN(session, addr, sn);
            if (r == VELK_OK) {
                // The number is the first four serial bytes read little-endian: bytes 12 34 56 78
                // give 0x78563412. The last two of the six bytes are not used.
                card.number = static_cast<uint32_t>(sn[0]) | static_cast<uint32_t>(sn[1]) << 8 |
                              static_cast<uint32_t>(sn[2]) << 16 |
                              static_cast<uint32_t>(sn[3]) << 24;
                card.text = ToHex(sn, 4);
                // The card just issued, still lying on the reader, reads as seen. Polling
                // therefore goes on until a different card is placed.
                found = seen.count(card.number) == 0;
            } else if (r != VELK_REFUSED && r != VELK_BAD_LENGTH) { // not just "no card"
                return finish(r, "card issue: reading the next card's serial number", "");
            }
            if (found) break;
            // The deadline is checked only after a read. With the default 60 s and 200 ms sleeps,
            // that is about 300 polls per card.
            if (Clock::now() >= deadline)
                return finish(kExitNotPresented,
                              "card issue: waited " + std::to_string(waitSeconds) +
                                  " s for the next card",
                              "no card not issued in this run came on the reader");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

} // namespace

int RunCard(Invocation& call) {
    Args& args = call.args;
    const std::string usage = UsageText();
    if (args.Help()) return PrintHelp(call.report, usage.c_str());
    // The options are read before the action word is taken, so they may stand anywhere on the
    // command line.
    const auto recordFile = args.Value("record");
    const auto countText = args.Value("count");
    const auto waitText = args.Value("card-wait");
    int64_t count = 1;
    int64_t waitSeconds = 60;
    // An out-of-range or non-numeric value goes to args.Fail instead of returning here, so it
    // comes out through the Finish check below with any other argument error.
    if (countText && !ParseInt(*countText, 1, 10000, count))
        args.Fail("--count takes a number of cards 1-10000");
    if (waitText && !ParseInt(*waitText, 0, 3600, waitSeconds))
        args.Fail("--card-wait takes seconds 0-3600");
    CardOptions options;
    ReadCardOptions(args, options);
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), usage.c_str());
    // Every check up to the record parse happens before the terminal opens, so a usage error never
    // reaches a card.
    if (!action || (*action != "issue" && *action != "read" && *action != "write" &&
                    *action != "clear" && *action != "blank" && *action != "template"))
        return call.report.Usage("say issue, read, write, clear, blank or template", usage.c_str());
    const bool takesRecord = *action == "issue" || *action == "write";
    if (recordFile && !takesRecord)
        return call.report.Usage("--record goes with issue or write", usage.c_str());
    // --card-wait only applies between cards, so it needs --count, and both need issue.
    if ((countText || waitText) && *action != "issue")
        return call.report.Usage("--count and --card-wait go with issue", usage.c_str());
    if (waitText && !countText)
        return call.report.Usage("--card-wait goes with --count", usage.c_str());
    if (*action == "write" && !recordFile)
        return call.report.Usage("card write needs --record FILE", usage.c_str());
    // template returns before anything opens. Card options are refused because it uses none.
    if (*action == "template") {
        if (options.sectors || options.rootKey)
            return call.report.Usage("card template takes no options", usage.c_str());
        return PrintTemplate(call);
    }

    // The buffer is zero-filled. It is only passed on as a record when --record was given.
    uint8_t record[kCardRecordSize] = {};
    // The record is read and every field checked before the terminal opens, so a bad field is a
    // usage error and no card is touched.
    if (recordFile) {
        json::Object document;
        std::string error;
        if (!ReadJsonDocument(*recordFile, document, error) ||
            !CardRecordFromJson(document, record, error))
            return call.report.Usage(error, usage.c_str());
    }

    // NoteBuiltInKeys is called for every action except read.
    if (*action != "read") NoteBuiltInKeys();
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    VelkSession* const session = call.terminal.Session();
    // The card options are applied to the session before any card command, so the serial read and
    // the action both use the chosen sectors and root key.
    if (int rc = ApplyCardOptions(session, options, call.report)) return rc;
    const int32_t addr = call.global.address;
    const std::string what = "card " + *action;
    CardSerial card;
    // The serial is read first because every card call below takes card.number.
    if (int rc = ReadCardSerial(session, addr, what, call.report, card)) return rc;
    // A count above 1 hands over to IssueCards, which reports "sns" and "issued" instead of "sn".
    // A count of 1 stays on the single-card path below.
    if (count > 1)
        return IssueCards(call, card, static_cast<size_t>(count), waitSeconds,
                          recordFile ? record : nullptr);
    call.report.Field("sn", card.text);
    const std::string named = what + " " + card.text;

    int32_t r = VELK_OK;
    // These are the same two steps as in IssueCards: InitCard, then WriteCard only with --record.
    if (*action == "issue") {
        r = VelkSessionInitCard(session, addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("issued card " + card.text);
        if (recordFile) {
            r = VelkSessionWriteCard(session, addr, card.number, record);
            if (r != VELK_OK)
                return call.report.Fail(named + ": writing the record (the card is issued: rerun "
                                                "card write)",
                                        r);
            call.report.Line("wrote the card record");
        }
    } else if (*action == "read") {
        // On success ReadCard fills record, replacing its zeros, and the record is then printed
        // both ways, as PrintTemplate does.
        r = VelkSessionReadCard(session, addr, card.number, record);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        const JsonMembers members = CardRecordMembers(record);
        call.report.Line(JsonObjectText(members, true));
        call.report.RawField("record", JsonObjectText(members, false));
    } else if (*action == "write") {
        r = VelkSessionWriteCard(session, addr, card.number, record);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("wrote the card record to card " + card.text);
    } else if (*action == "clear") {
        r = VelkSessionClearCard(session, addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("cleared card " + card.text);
    } else {
        r = VelkSessionUnInitCard(session, addr, card.number);
        if (r != VELK_OK) return call.report.Fail(named + Hint(*action, r), r);
        call.report.Line("card " + card.text + " has the transport keys again");
    }
    return 0;
}

} // namespace velk::cli
