// velk list: the terminal's black or white list: download it from a file in
// frames the terminal accepts (DownLoadIcBlackOrWhite, DownLoadIDBlackOrWhite,
// then SetBlackOrWhiteVersion), ask about one card (CardIsBlackOrWhite), its
// size (GetBlackOrWhiteCount), empty it (ClearBlackOrWhite).
#include "card_list_file.h"
#include "command.h"
#include "terminal.h"
#include "velk100.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velk::cli {

namespace {

// Implements four subcommands for the terminal's card list through the library's address-based
// calls, on the line that call.terminal opens. RunList takes every download option whatever the
// action, so the other actions can refuse them. Download checks the options, reads and parses the
// card file, then either clears the list or, with --append, reads its count. It sends the cards in
// frames of EntriesPerFrame entries, reads the count back and compares it, and sets the version
// only when the count matched. Check and count give their own reason when the reply is
// VELK_BAD_LENGTH, and every result goes through call.report as a line and JSON fields.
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

// 64u << 20 is 67108864 bytes; the message in ReadListFile repeats 64 MiB.
constexpr uintmax_t kMaxListFileBytes = 64u << 20;

// Gets the size from file_size first, so a missing file reports that error and an oversized one is
// refused before any read. Then the whole stream is copied, and a failed read is caught by the
// stream's state.
bool ReadListFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    if (size > kMaxListFileBytes) {
        error = path + ": larger than 64 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

// Example: 305419896 gives "card 305419896 (0x12345678)"; 16 bytes hold "0x", eight digits and the
// terminating null.
std::string CardText(uint32_t card) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", card);
    return "card " + std::to_string(card) + " (" + hex + ")";
}

// Taken for every action, so Any can refuse download options given to check, count or clear.
struct DownloadOptions {
    std::optional<std::string> ic, id, version;
    bool black = false, white = false, append = false, allowEmpty = false;

    void Take(Args& args) {
        ic = args.Value("ic");
        id = args.Value("id");
        black = args.Flag("black");
        white = args.Flag("white");
        version = args.Value("version");
        append = args.Flag("append");
        allowEmpty = args.Flag("allow-empty");
    }
    bool Any() const { return ic || id || version || black || white || append || allowEmpty; }
};

// The list's count. The library refuses a reply without the count's four
// bytes with VELK_BAD_LENGTH.
int32_t ReadCount(Invocation& call, uint32_t& count) {
    // Uses the global address only; no session is involved.
    return GetBlackOrWhiteCount(call.global.address, &count);
}

// The reason given when a count read returns VELK_BAD_LENGTH.
constexpr const char* kNoCount = "the reply carries no count (a status byte alone)";

int Download(Invocation& call, const DownloadOptions& o) {
    Report& report = call.report;
    const auto& ic = o.ic;
    const bool black = o.black;
    const bool append = o.append;
    // Equal has_value means both or neither was given; exactly one is required. The same rule
    // holds for --black and --white just below.
    if (o.ic.has_value() == o.id.has_value())
        return report.Usage("give --ic FILE or --id FILE", kUsage);
    if (o.black == o.white) return report.Usage("say --black or --white", kUsage);
    // -1 means no --version. Parsing into int64 lets the full 0-4294967295 range fit.
    int64_t version = -1;
    if (o.version && !ParseInt(*o.version, 0, UINT32_MAX, version))
        return report.Usage("--version takes 0 to 4294967295", kUsage);
    const ListKind kind = ic ? ListKind::Ic : ListKind::Id;
    const std::string& path = ic ? *ic : *o.id;
    std::string text, error;
    std::vector<uint32_t> cards;
    if (!ReadListFile(path, text, error)) return report.Usage(error, kUsage);
    if (!ParseCardList(text, cards, error)) return report.Usage(path + ": " + error, kUsage);
    // An empty file would empty the list: every banned card admitted again.
    if (cards.empty() && !o.allowEmpty)
        return report.Usage(path + ": no card numbers (empty, or comments only): nothing sent; "
                                   "--allow-empty if the list is to be emptied",
                            kUsage);

    // The terminal is opened only after the options and the file passed, so a bad file never
    // touches it.
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, report)) return rc;
    const int32_t addr = call.global.address;
    const char* kindName = kind == ListKind::Ic ? "IC" : "ID";
    const char* listName = black ? "black" : "white";
    report.Field("kind", std::string(kind == ListKind::Ic ? "ic" : "id"));
    report.Field("list", std::string(listName));
    uint32_t countBefore = 0;
    // With --append, the count before is kept to compute the expected count; otherwise the list is
    // cleared. A failure here stops before any frame is sent.
    if (append) {
        const int32_t r = ReadCount(call, countBefore);
        if (r != VELK_OK) return report.Fail("list count", r);
    } else {
        const int32_t r = ClearBlackOrWhite(addr);
        if (r != VELK_OK) return report.Fail("list clear", r);
    }
    const size_t perFrame = EntriesPerFrame(kind);
    // Ceiling division: with 196 entries a frame, 450 cards give (450 + 195) / 196 = 3 frames of
    // 196, 196 and 58. With no cards (--allow-empty) there are 0 frames, and the count is still
    // read back.
    const size_t frames = (cards.size() + perFrame - 1) / perFrame;
    size_t sent = 0;
    int status = 0;
    {
        // The Progress object lives in its own block, so it is destroyed before the result lines
        // below are written.
        Progress progress(stdout, call.global.progress,
                          std::string("downloading ") + kindName + " entries", cards.size());
        for (size_t frame = 0; frame < frames; ++frame) {
            const size_t count = std::min(perFrame, cards.size() - sent);
            // One frame holds count cards starting at sent, each carrying the black or white flag.
            const auto block = ListBlock(kind, black ? kListFlagBlack : kListFlagWhite,
                                         cards.data() + sent, count);
            const int32_t r = kind == ListKind::Ic ? DownLoadIcBlackOrWhite(addr, block.data())
                                                   : DownLoadIDBlackOrWhite(addr, block.data());
            // The first refused frame stops the loop. sent counts only the entries of frames that
            // were taken, and the message names the frame and its range, for example frame 2 of 3
            // (entries 197-392).
            if (r != VELK_OK) {
                status = report.Fail("list download frame " + std::to_string(frame + 1) + " of " +
                                         std::to_string(frames) + " (entries " +
                                         std::to_string(sent + 1) + "-" +
                                         std::to_string(sent + count) + ")",
                                     r);
                break;
            }
            sent += count;
            progress.Update(sent);
        }
    }
    report.Field("entries", static_cast<int64_t>(sent));
    report.Field("frames", static_cast<int64_t>(frames));
    std::string line = std::string(append ? "added " : "downloaded ") + std::to_string(sent) + " " +
                       kindName + " entries to the " + listName + " list";
    // After a partial download the line tells how many entries of the total were sent, and no
    // version is set.
    if (status != 0) {
        report.Line(line + " of " + std::to_string(cards.size()) + "; the version is unchanged");
        return status;
    }
    line += " in " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    // Every frame was taken: the list must now hold what was sent.
    uint32_t count = 0;
    // A failed read-back leaves the version unset; VELK_BAD_LENGTH gets the no-count reason
    // instead of the generic meaning.
    if (const int32_t r = ReadCount(call, count); r != VELK_OK) {
        report.Line(line + "; the version is unchanged");
        return report.Fail("list count after the download", r,
                           r == VELK_BAD_LENGTH ? kNoCount : ResultMeaning(r));
    }
    // Summed in uint64 so the count before plus the entries sent cannot wrap: 10 before and 450
    // sent expect 460.
    const uint64_t expected = static_cast<uint64_t>(countBefore) + sent;
    report.Field("count", static_cast<int64_t>(count));
    // A mismatch fails with kExitListMismatch before the version step, so the old version stays.
    if (count != expected) {
        report.Line(line + "; the version is unchanged");
        return report.Fail("list download", kExitListMismatch,
                           "the terminal's list holds " + std::to_string(count) +
                               " entries, not the " + std::to_string(expected) +
                               " expected: run the command again, or look at the terminal");
    }
    // The version is set only after every frame was taken and the count matched.
    if (version >= 0) {
        const int32_t r = SetBlackOrWhiteVersion(addr, static_cast<int32_t>(version));
        if (r != VELK_OK) {
            report.Line(line);
            return report.Fail("list version", r);
        }
        line += "; list version " + std::to_string(version);
        report.Field("version", version);
    }
    report.Line(line);
    return 0;
}

// The card number is parsed before the terminal is opened, so a bad CARD sends nothing.
int Check(Invocation& call, const std::string& cardText) {
    uint32_t card = 0;
    if (!ParseCardNumber(cardText, card))
        return call.report.Usage("CARD is a card number (decimal, or hex with 0x)", kUsage);
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    uint8_t flag = 0;
    const int32_t r = CardIsBlackOrWhite(call.global.address, card, &flag);
    // VELK_BAD_LENGTH gets a reason of its own, because the reply has no flag to read.
    if (r == VELK_BAD_LENGTH)
        return call.report.Fail("list check " + CardText(card), r,
                                "the reply carries no answer (a status byte alone)");
    if (r != VELK_OK) return call.report.Fail("list check " + CardText(card), r);
    // Flag 0 means not on the list, and the two known flags are named; any other value is printed
    // as a number, both in the line and in the JSON list field.
    std::string where;
    if (flag == kListFlagBlack) where = "black";
    if (flag == kListFlagWhite) where = "white";
    if (flag == 0)
        call.report.Line(CardText(card) + ": not on the list");
    else if (!where.empty())
        call.report.Line(CardText(card) + ": on the " + where + " list");
    else
        call.report.Line(CardText(card) + ": on the list (entry flag " + std::to_string(flag) +
                         ")");
    call.report.Field("card", static_cast<int64_t>(card));
    // "black", "white", "none", or the entry's flag byte as a number.
    if (flag == 0) where = "none";
    if (where.empty())
        call.report.Field("list", static_cast<int64_t>(flag));
    else
        call.report.Field("list", where);
    return 0;
}

} // namespace

int RunList(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(kUsage);
    DownloadOptions download;
    download.Take(args);
    const auto action = args.Next();
    const bool check = action && *action == "check";
    // CARD is taken only for check; any other extra word is left for Finish to refuse.
    const auto card = check ? args.Next() : std::nullopt;
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    // The action is validated after Finish, so unknown arguments are reported before an unknown
    // action.
    if (!action || (*action != "download" && !check && *action != "count" && *action != "clear"))
        return call.report.Usage("say download, check, count or clear", kUsage);
    if (*action == "download") return Download(call, download);
    // Every action besides download refuses download options instead of ignoring them.
    if (download.Any()) return call.report.Usage(*action + " takes no download options", kUsage);
    if (check) {
        if (!card) return call.report.Usage("give the CARD to check", kUsage);
        return Check(call, *card);
    }
    // count and clear share this opening of the terminal; download and check open it themselves
    // after their own checks.
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t addr = call.global.address;
    if (*action == "count") {
        uint32_t count = 0;
        const int32_t r = ReadCount(call, count);
        if (r == VELK_BAD_LENGTH) return call.report.Fail("list count", r, kNoCount);
        if (r != VELK_OK) return call.report.Fail("list count", r);
        call.report.Line(std::to_string(count) + (count == 1 ? " entry" : " entries"));
        call.report.Field("count", static_cast<int64_t>(count));
        return 0;
    }
    // Only clear is left at this point, since every other action has returned above.
    const int32_t r = ClearBlackOrWhite(addr);
    if (r != VELK_OK) return call.report.Fail("list clear", r);
    call.report.Line("list cleared");
    call.report.Field("list", std::string("cleared"));
    return 0;
}

} // namespace velk::cli
