// What a command tells: lines for a person, or one JSON object for a script
// (--json), the meaning of a result code on standard error, and a progress
// bar for long work (only on a terminal).
//
// Exit status of velk: the library's result code (0 success, see velk100.h);
// the tool's own failures use 1 (the terminal could not be reached: no port,
// no connection - what the library itself answers then), 2 (usage) and the
// codes from 64 on below, which neither the library nor a fingerprint module
// uses (velk --help and the README list them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

constexpr int kExitUsage = 2;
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

// "the terminal refused the command" for 9, and so on; "result N" for a code
// the library does not define.
std::string ResultMeaning(int32_t code);

class Report {
  public:
    explicit Report(bool json) : json_(json) {}

    bool Json() const { return json_; }
    // A line for a person (not shown with --json).
    void Line(const std::string& text);
    // A field of the JSON object (not shown without --json).
    void Field(const std::string& key, const std::string& text);
    void Field(const std::string& key, int64_t number);
    void Field(const std::string& key, const std::vector<std::string>& texts);
    // A field whose value is JSON text as it stands (an object, say).
    void RawField(const std::string& key, const std::string& json);
    // A failure: "velk: <what>: <meaning> (result N)" on standard error, and
    // "result"/"error" fields in the JSON object. Returns code.
    int Fail(const std::string& what, int code);
    int Fail(const std::string& what, int code, const std::string& meaning);
    // A usage error: the error and the usage text on standard error; returns kExitUsage.
    int Usage(const std::string& error, const char* usage);
    // A further line about a failure: "velk: <text>" on standard error only.
    void Note(const std::string& text);

    // Writes the lines, or the JSON object with "result": exitCode, and
    // flushes them: 0, or the errno of a write that failed.
    int Emit(FILE* out, int exitCode) const;

  private:
    bool json_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::string, std::string>> fields_; // key, JSON value text
};

std::string JsonString(const std::string& text);

// Text from outside (input files, the terminal, the command line) made safe
// to show in a message: a control byte could move the cursor or hide what
// follows, a NUL would cut the message short. Printable ASCII passes; a
// backslash is doubled; \n \r \t are written so; any other byte below 0x20
// or from 0x7F on as \xNN. Every message on standard error goes through it.
std::string Printable(std::string_view text);

// A failed write of `what` (errno err) told on standard error and in the
// report; returns kExitFileTooLarge, kExitDiskFull or kExitWriteFailed.
int WriteFailure(Report& report, const std::string& what, int err);

// --help: the usage text on standard output; returns 0.
int PrintHelp(const char* usage);

// A bar with counts, redrawn in place on standard output. Disabled, it draws
// nothing at all (output to a file or a pipe, or --json).
class Progress {
  public:
    // A total not known beforehand: the count alone is drawn.
    static constexpr size_t kNoTotal = static_cast<size_t>(-1);

    Progress(FILE* out, bool enabled, std::string label, size_t total);
    ~Progress(); // clears the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(size_t done);
    // A total that turned out larger (work added meanwhile).
    void SetTotal(size_t total) { total_ = total; }

  private:
    FILE* out_;
    bool enabled_;
    std::string label_;
    size_t total_;
};

} // namespace velk::cli
