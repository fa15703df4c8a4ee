// What a command tells: lines for a person, or one JSON object for a script
// (--json), the meaning of a result code on standard error, and a progress
// bar for long work (only on a terminal).
//
// Exit status of velk: the library's result code (0 success, see velk100.h);
// the tool's own failures use 1 (the terminal could not be reached: no port,
// no connection - what the library itself answers then) and 2 (usage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velk::cli {

constexpr int kExitUsage = 2;
constexpr int kExitNoLine = 1;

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

    // Writes the lines, or the JSON object with "result": exitCode.
    void Emit(FILE* out, int exitCode) const;

  private:
    bool json_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::string, std::string>> fields_; // key, JSON value text
};

std::string JsonString(const std::string& text);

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
