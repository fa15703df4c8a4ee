// Every exit status velk gives, with its one meaning: the single table that
// `velk help exit-codes`, `velk --help`, the result meanings on standard
// error and the documentation are made from. Pure: no I/O.
//
//   0-11    the library's result codes (velk100.h), as the command returned them
//   64-75   velk's own outcomes (purse read-back, lists, output, records, usage,
//           resources)
//   80-85   the fingerprint module's refusals, moved clear of the library's codes
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velk::cli {

// The line could not be used: the port or connection did not open, or the
// library's request was not written (VELK_NOT_WRITTEN).
constexpr int kExitNoLine = 1;
// A purse command failed, yet the block read back shows it done: do not send it again.
constexpr int kExitPurseTaken = 64;
// A purse command failed and the block read back does not tell whether it was done.
constexpr int kExitPurseUnknown = 65;
// A list download was taken frame by frame, but the list's count read back differs.
constexpr int kExitListMismatch = 66;
// Writing output failed: a file-size limit (EFBIG), a full disk (ENOSPC), another error.
constexpr int kExitFileTooLarge = 67;
constexpr int kExitDiskFull = 68;
constexpr int kExitWriteFailed = 69;
// records fetch: another velk run holds the terminal (by its serial number): try again later.
constexpr int kExitTerminalBusy = 70;
// records fetch: the journal beside the file notes another terminal, or a batch the file
// does not hold where it says: a person decides; nothing was fetched.
constexpr int kExitJournalForeign = 71;
// The command line, or a file or value it names, cannot be used; nothing was sent.
constexpr int kExitUsage = 72;
// What a person was asked to present (the next card, a finger) did not come in time.
constexpr int kExitNotPresented = 73;
// velk fleet: one or more terminals failed (each one's result line tells why).
constexpr int kExitFleetFailed = 74;
// The system ran out of file descriptors or memory (EMFILE, ENFILE, ENOMEM): nothing is
// wrong with the command line; run it again with fewer --jobs (or a higher limit).
constexpr int kExitNoResources = 75;
// The fingerprint module's refusals (its confirmation codes 0x09, 0x0A, 0x0B, 0x15, others).
constexpr int kExitFingerNotFound = 80;
constexpr int kExitFingerMismatch = 81;
constexpr int kExitFingerNoPage = 82;
constexpr int kExitFingerNoImage = 83;
constexpr int kExitFingerOther = 84;

struct ExitCode {
    int code;
    const char* meaning; // one line, without its end
};

// The whole table, by code.
std::span<const ExitCode> ExitCodes();

// The meaning of a library result code ("result N" for one the table lacks).
std::string ResultMeaning(int32_t code);

// The table as `velk help exit-codes` prints it: a heading, then one line per
// code ("  CODE  MEANING"), ending with a newline.
std::string ExitCodeText();

} // namespace velk::cli
