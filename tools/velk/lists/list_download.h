// velk list download on a terminal's handle session: the options and the
// list file read and checked before any terminal is touched, then the list
// sent to a terminal in frames it accepts and its count read back.
#pragma once

#include "core/args.h"
#include "core/report.h"
#include "lists/card_list_file.h"
#include "velk100.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::cli {

// --ic FILE | --id FILE, --black | --white, --version N, --append, --allow-empty.
struct ListDownloadOptions {
    std::optional<std::string> ic, id, version;
    bool black = false, white = false, append = false, allowEmpty = false;

    // Takes them out of args.
    void Take(Args& args);
    // True when any of them was given.
    bool Any() const { return ic || id || version || black || white || append || allowEmpty; }
};

// A download read and checked, ready to send.
struct ListDownload {
    ListKind kind = ListKind::Ic;
    bool black = false;
    bool append = false;
    int64_t version = -1; // -1: left as it is
    std::vector<uint32_t> cards;
};

// Checks the options and reads the list file (at most 64 MiB). False with the
// usage error otherwise, also for a file without a card number unless
// --allow-empty (it would empty the list).
bool PrepareListDownload(const ListDownloadOptions& options, ListDownload& out, std::string& error);

// The list's count (GetBlackOrWhiteCount). The library refuses a reply
// without the count's four bytes with VELK_BAD_LENGTH; kNoListCount says so.
int32_t ReadListCount(VelkSession* session, int32_t addr, uint32_t& count);
extern const char* const kNoListCount;

// Sends the download to the terminal at addr, the line open: the list emptied
// first (unless append), the frames, the count read back and compared, the
// version last. progress: a bar on standard output. Fills report (lines; the
// fields kind, list, entries, frames, count, version); returns 0 or the exit
// status of the step that failed (kExitListMismatch for a count other than
// expected).
int DownloadList(VelkSession* session, int32_t addr, const ListDownload& download, bool progress,
                 Report& report);

} // namespace velk::cli
