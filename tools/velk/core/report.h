// What a command tells: lines for a person, or one JSON object for a script
// (--json), the meaning of a result code on standard error, and a progress
// bar for long work (only on a terminal).
//
// Exit status of velk: the library's result code (0 success, see velk100.h),
// or one of velk's own codes: every code and its meaning are in the one table
// of exit_codes.h.
#pragma once

#include "core/exit_codes.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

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
    // A usage error: the error and one line naming the help to read on
    // standard error (never the whole usage text); returns kExitUsage.
    int Usage(const std::string& error, const char* usage = nullptr);
    // The command, for the help a usage error points at ("velk read --help").
    void SetCommand(std::string name) { command_ = std::move(name); }
    // Where a failure of a terminal command finds the terminal's own reason
    // (its status byte): "" when the reply carried none.
    using ReasonSource = std::function<std::string(int code)>;
    void SetReasonSource(ReasonSource source) { reason_ = std::move(source); }
    // A field added first to the JSON object (a batch's line number).
    void LeadField(const std::string& key, int64_t number);
    // Put before every message on standard error ("line 3: " in a batch).
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    // Emit writes nothing: the command wrote its results as they came.
    void Suppress() { suppressed_ = true; }
    // A further line about a failure: "velk: <text>" on standard error only.
    void Note(const std::string& text);
    // Nothing on standard error: failures and notes are only kept (a fleet
    // run tells each terminal's in one line of its own).
    void Quiet() { quiet_ = true; }
    // The last failure, "<what>: <meaning>" ("" none).
    const std::string& LastError() const { return lastError_; }
    // The lines for a person so far.
    const std::vector<std::string>& Lines() const { return lines_; }
    // The JSON object's fields so far: each key and its value as JSON text.
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

    // Writes the lines, or the JSON object with "result": exitCode, and
    // flushes them: 0, or the errno of a write that failed.
    int Emit(FILE* out, int exitCode) const;

  private:
    bool json_;
    std::string command_;
    std::string prefix_;
    bool suppressed_ = false;
    bool quiet_ = false;
    std::string lastError_;
    ReasonSource reason_;
    std::vector<std::pair<std::string, std::string>> lead_;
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

// A failed write of `what` (errno err) told with the system's reason on
// standard error and in the report; returns kExitFileTooLarge, kExitDiskFull,
// kExitNoResources (out of descriptors or memory) or kExitWriteFailed.
int WriteFailure(Report& report, const std::string& what, int err);

// Out of file descriptors or memory: EMFILE, ENFILE or ENOMEM.
bool OutOfResources(int err);

// A file or folder that could not be opened or read (message says which and
// why; err its errno, 0 when the system gave none): kExitNoResources with the
// advice to lower --jobs when the system ran out of descriptors or memory,
// else kExitUsage (the file named cannot be used). Told as Report::Fail.
int OpenFailure(Report& report, const std::string& what, int err, const std::string& message);

// --help: the usage text (and more, when given) on standard output, or with
// --json the field "help" holding it (the report's object is then the whole
// output); returns 0.
int PrintHelp(Report& report, const char* usage, const char* more = nullptr);
// The same for any text: a help topic, the overview.
int PrintHelp(Report& report, const std::string& text);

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
