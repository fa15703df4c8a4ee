/*
 * Prepares and performs a list download. PrepareListDownload checks the options, reads the file
 * whole and parses it into a ListDownload without touching a terminal. DownloadList then either
 * empties the list or notes its current count, and sends the cards in frames of EntriesPerFrame
 * entries. It reads the count back, compares it, and sets the version only when the count matches.
 */
#include "lists/list_download.h"

#include "terminal/terminal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velk::cli {

namespace {

// 64 << 20 bytes is 64 MiB; the size is checked before reading, so a larger file is never loaded.
constexpr uintmax_t kMaxListFileBytes = 64u << 20;

bool ReadListFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    // A path that does not exist or cannot be stat'ed fails here with the system's message.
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
    // A file that could not be opened leaves in in a failed state, which is caught here.
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

} // namespace

const char* const kNoListCount = "the reply carries no count (a status byte alone)";

// Every option is taken whatever the action, so RunList can use Any to refuse them for actions
// other than download.
void ListDownloadOptions::Take(Args& args) {
    ic = args.Value("ic");
    id = args.Value("id");
    black = args.Flag("black");
    white = args.Flag("white");
    version = args.Value("version");
    append = args.Flag("append");
    allowEmpty = args.Flag("allow-empty");
}

bool PrepareListDownload(const ListDownloadOptions& o, ListDownload& out, std::string& error) {
    // Exactly one of --ic and --id is required: both or neither is refused. --black and --white
    // below follow the same rule.
    if (o.ic.has_value() == o.id.has_value()) {
        error = "give --ic FILE or --id FILE";
        return false;
    }
    if (o.black == o.white) {
        error = "say --black or --white";
        return false;
    }
    // -1 means no version. ParseInt's range 0-4294967295 fits in int64_t, so the sentinel never
    // collides with a real version.
    out.version = -1;
    if (o.version && !ParseInt(*o.version, 0, UINT32_MAX, out.version)) {
        error = "--version takes 0 to 4294967295";
        return false;
    }
    out.kind = o.ic ? ListKind::Ic : ListKind::Id;
    out.black = o.black;
    out.append = o.append;
    const std::string& path = o.ic ? *o.ic : *o.id;
    std::string text;
    if (!ReadListFile(path, text, error)) return false;
    if (!ParseCardList(text, out.cards, error)) {
        error = path + ": " + error;
        return false;
    }
    // An empty file would empty the list: every banned card admitted again.
    if (out.cards.empty() && !o.allowEmpty) {
        error = path + ": no card numbers (empty, or comments only): nothing sent; "
                       "--allow-empty if the list is to be emptied";
        return false;
    }
    return true;
}

int32_t ReadListCount(VelkSession* session, int32_t addr, uint32_t& count) {
    return VelkSessionGetBlackOrWhiteCount(session, addr, &count);
}

int DownloadList(VelkSession* session, int32_t addr, const ListDownload& d, bool progressBar,
                 Report& report) {
    const std::vector<uint32_t>& cards = d.cards;
    const char* kindName = d.kind == ListKind::Ic ? "IC" : "ID";
    const char* listName = d.black ? "black" : "white";
    report.Field("kind", std::string(d.kind == ListKind::Ic ? "ic" : "id"));
    report.Field("list", std::string(listName));
    uint32_t countBefore = 0;
    // With --append, the count before is kept to compute the expected count. Without it the list
    // is emptied and countBefore stays 0.
    if (d.append) {
        const int32_t r = ReadListCount(session, addr, countBefore);
        if (r != VELK_OK) return report.Fail("list count", r);
    } else {
        const int32_t r = VelkSessionClearBlackOrWhite(session, addr);
        if (r != VELK_OK) return report.Fail("list clear", r);
    }
    const size_t perFrame = EntriesPerFrame(d.kind);
    // Ceiling division: 500 IC cards at 196 a frame give 3 frames (196, 196, 108). Zero cards give
    // zero frames, so --allow-empty sends nothing after the clear.
    const size_t frames = (cards.size() + perFrame - 1) / perFrame;
    size_t sent = 0;
    int status = 0;
    {
        Progress progress(stdout, progressBar, std::string("downloading ") + kindName + " entries",
                          cards.size());
        for (size_t frame = 0; frame < frames; ++frame) {
            // The last frame takes the remainder; sent counts only entries in frames the terminal
            // accepted.
            const size_t count = std::min(perFrame, cards.size() - sent);
            const auto block = ListBlock(d.kind, d.black ? kListFlagBlack : kListFlagWhite,
                                         cards.data() + sent, count);
            const int32_t r = d.kind == ListKind::Ic
                                  ? VelkSessionDownLoadIcBlackOrWhite(session, addr, block.data())
                                  : VelkSessionDownLoadIDBlackOrWhite(session, addr, block.data());
            if (r != VELK_OK) {
                // Names the failed frame and its 1-based entry range, for example "frame 2 of 3
                // (entries 197-392)"; later frames are not sent.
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
    std::string line = std::string(d.append ? "added " : "downloaded ") + std::to_string(sent) +
                       " " + kindName + " entries to the " + listName + " list";
    if (status != 0) {
        // A partial result reads, for example, "downloaded 196 IC entries to the black list of
        // 500"; the version step is never reached.
        report.Line(line + " of " + std::to_string(cards.size()) + "; the version is unchanged");
        return status;
    }
    line += " in " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    // Every frame was taken: the list must now hold what was sent.
    uint32_t count = 0;
    if (const int32_t r = ReadListCount(session, addr, count); r != VELK_OK) {
        report.Line(line + "; the version is unchanged");
        return report.Fail("list count after the download", r,
                           r == VELK_BAD_LENGTH ? kNoListCount : ResultReason(r));
    }
    // Computed in 64 bits, so countBefore plus sent cannot wrap before it is compared with the
    // count read back.
    const uint64_t expected = static_cast<uint64_t>(countBefore) + sent;
    report.Field("count", static_cast<int64_t>(count));
    if (count != expected) {
        report.Line(line + "; the version is unchanged");
        return report.Fail("list download", kExitListMismatch,
                           "the terminal's list holds " + std::to_string(count) +
                               " entries, not the " + std::to_string(expected) +
                               " expected: run the command again, or look at the terminal");
    }
    // The version is set only after the count matched, so an incomplete list never carries the new
    // version.
    if (d.version >= 0) {
        const int32_t r =
            VelkSessionSetBlackOrWhiteVersion(session, addr, static_cast<int32_t>(d.version));
        if (r != VELK_OK) {
            report.Line(line);
            return report.Fail("list version", r);
        }
        line += "; list version " + std::to_string(d.version);
        report.Field("version", d.version);
    }
    report.Line(line);
    return 0;
}

} // namespace velk::cli
