// velk list: the terminal's black or white list: download it from a file in
// frames the terminal accepts (DownLoadIcBlackOrWhite, DownLoadIDBlackOrWhite,
// then SetBlackOrWhiteVersion), ask about one card (CardIsBlackOrWhite), its
// size (GetBlackOrWhiteCount), empty it (ClearBlackOrWhite).
#include "core/command.h"
#include "lists/card_list_file.h"
#include "lists/list_download.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <cstdio>
#include <optional>
#include <string>

namespace velk::cli {

namespace {

// Printed for --help and with every usage error in this file.
const char kUsage[] =
    "usage: velk list download (--ic FILE | --id FILE) (--black | --white) [--version N] "
    "[--append]\n"
    "                          [--allow-empty]\n"
    "       velk list check CARD\n"
    "       velk list count\n"
    "       velk list clear\n"
    "download: makes the terminal's list the cards in FILE, one card number per line: decimal\n"
    "  (0-4294967295) or hex with 0x (up to 8 digits); blank lines, spaces around the number\n"
    "  and everything from a '#' on are ignored; a bad line is a usage error naming the line.\n"
    "  The list is emptied first (--append keeps its entries), then sent in frames of at most\n"
    "  196 IC or 70 ID entries; --version N (0-4294967295) is set last, once every frame was\n"
    "  taken. After a failure the terminal holds part of the list and the old version: run\n"
    "  the command again. A FILE without a card number (empty, or comments only) is refused,\n"
    "  nothing sent: it would empty the list; --allow-empty says that is meant (or use clear).\n"
    "  Once every frame was taken the list's count is read back: a count other than the\n"
    "  entries sent (with --append, added to the count before) fails with exit status 66 and\n"
    "  the version unchanged.\n"
    "  --ic / --id     IC card entries (5 bytes each) or ID card entries (14 bytes each)\n"
    "  --black / --white  the kind of list: every entry carries it\n"
    "  --allow-empty   a FILE without card numbers empties the list (or leaves it, --append)\n"
    "  --version N     the list's version to set last, 0-4294967295 (default: left as it is)\n"
    "  --append        add to the entries the list holds (default: empty it first)\n"
    "check: says whether CARD is on the list, and on which. count: the entries the list holds.\n"
    "clear: empties the list.\n"
    "A card number is the card's serial number read as a little-endian number: sn 1A2B3C4D...\n"
    "is card 0x4D3C2B1A (the card_no column of records fetch).\n";

// Shows a card in decimal and in zero-padded hex: 439041101 gives "card 439041101 (0x1A2B3C4D)".
// The 16-byte buffer fits "0x", 8 digits and the terminator.
std::string CardText(uint32_t card) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", card);
    return "card " + std::to_string(card) + " (" + hex + ")";
}

// The options and the list file are checked before the terminal is opened, so a bad option or bad
// file is a usage error with nothing sent. DownloadList does the clearing, the frames, the count
// check and the version.
int Download(Invocation& call, const ListDownloadOptions& options) {
    ListDownload download;
    std::string error;
    if (!PrepareListDownload(options, download, error)) return call.report.Usage(error, kUsage);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    return DownloadList(call.terminal.Session(), call.global.address, download,
                        call.global.progress, call.report);
}

// The card text is parsed before the line is opened, so a malformed card never touches the
// terminal.
int Check(Invocation& call, const std::string& cardText) {
    uint32_t card = 0;
    if (!ParseCardNumber(cardText, card))
        return call.report.Usage("CARD is a card number (decimal, or hex with 0x)", kUsage);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    uint8_t flag = 0;
    const int32_t r =
        VelkSessionCardIsBlackOrWhite(call.terminal.Session(), call.global.address, card, &flag);
    // VELK_BAD_LENGTH gets its own reason: the reply was a status byte alone, so flag holds no
    // answer to report.
    if (r == VELK_BAD_LENGTH)
        return call.report.Fail("list check " + CardText(card), r,
                                "the reply carries no answer (a status byte alone)");
    if (r != VELK_OK) return call.report.Fail("list check " + CardText(card), r);
    std::string where;
    if (flag == kListFlagBlack) where = "black";
    if (flag == kListFlagWhite) where = "white";
    // The flag byte decides the answer: 0 means not listed, 1 black, 2 white. Any other value is
    // shown as the raw flag, so the user still sees it.
    if (flag == 0)
        call.report.Line(CardText(card) + ": not on the list");
    else if (!where.empty())
        call.report.Line(CardText(card) + ": on the " + where + " list");
    else
        call.report.Line(CardText(card) + ": on the list (entry flag " + std::to_string(flag) +
                         ")");
    // card is unsigned, so widening it to int64_t keeps numbers above 2^31 positive.
    call.report.Field("card", static_cast<int64_t>(card));
    // "black", "white", "none", or the entry's flag byte as a number.
    if (flag == 0) where = "none";
    // where is empty only for a flag other than 0, 1 or 2, and the field then holds that number.
    if (where.empty())
        call.report.Field("list", static_cast<int64_t>(flag));
    else
        call.report.Field("list", where);
    return 0;
}

} // namespace

// Download options are taken out of args before the action word is read, and Finish then refuses
// anything left over. Only check takes a second positional word; for the other actions a stray
// word stays in args and Finish refuses it.
int RunList(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    ListDownloadOptions download;
    download.Take(args);
    const auto action = args.Next();
    const bool check = action && *action == "check";
    const auto card = check ? args.Next() : std::nullopt;
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    // An absent or unknown action is a usage error before any terminal is opened.
    if (!action || (*action != "download" && !check && *action != "count" && *action != "clear"))
        return call.report.Usage("say download, check, count or clear", kUsage);
    if (*action == "download") return Download(call, download);
    // count, check and clear refuse download options rather than silently ignoring them.
    if (download.Any()) return call.report.Usage(*action + " takes no download options", kUsage);
    if (check) {
        if (!card) return call.report.Usage("give the CARD to check", kUsage);
        return Check(call, *card);
    }
    // count and clear share this opened line and the address from the global options.
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t addr = call.global.address;
    if (*action == "count") {
        uint32_t count = 0;
        const int32_t r = ReadListCount(call.terminal.Session(), addr, count);
        if (r == VELK_BAD_LENGTH) return call.report.Fail("list count", r, kNoListCount);
        if (r != VELK_OK) return call.report.Fail("list count", r);
        // Singular only for exactly one: "1 entry", but "0 entries".
        call.report.Line(std::to_string(count) + (count == 1 ? " entry" : " entries"));
        call.report.Field("count", static_cast<int64_t>(count));
        return 0;
    }
    // Every action except count reaches this point after the checks above, so this is clear.
    const int32_t r = VelkSessionClearBlackOrWhite(call.terminal.Session(), addr);
    if (r != VELK_OK) return call.report.Fail("list clear", r);
    call.report.Line("list cleared");
    call.report.Field("list", std::string("cleared"));
    return 0;
}

} // namespace velk::cli
