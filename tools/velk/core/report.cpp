/*
 * Gathers one command's output, then writes it in one go: text lines, or JSON fields sent as a
 * single object by Emit. Fail, Usage and Note write to standard error at once unless quiet. Fail
 * and Usage also record the error and add an "error" field, and return the exit code for the
 * command to return. The free helpers turn errno values into velk's exit codes through
 * Report::Fail, and Progress draws a one-line bar that it erases when destroyed.
 */
#include "core/report.h"

#include "velk100.h"

#include <cerrno>
#include <cstring>

namespace velk::cli {

std::string JsonString(const std::string& text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            s += b;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

// For lines on standard error: the backslash is doubled so real text cannot pass for an escape,
// and every other byte outside 0x20..0x7E is shown in hex, so é in UTF-8 appears as \xC3\xA9.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

bool OutOfResources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

namespace {

const char kLowerJobs[] = " (run it again with fewer --jobs, or raise the descriptor limit)";

} // namespace

// The message is reported as given. Only running out of resources changes the outcome: it becomes
// kExitNoResources with the hint to use fewer jobs, and any other failure to open is a usage
// error.
int OpenFailure(Report& report, const std::string& what, int err, const std::string& message) {
    if (OutOfResources(err)) {
        std::string text = message;
        text.append(kLowerJobs);
        return report.Fail(what, kExitNoResources, text);
    }
    return report.Fail(what, kExitUsage, message);
}

// Tested in this order: running out of resources, the file-size limit, a full disk, then any other
// error; an err of 0 still counts as a failure and reads "write error".
int WriteFailure(Report& report, const std::string& what, int err) {
    if (OutOfResources(err)) {
        std::string text = std::strerror(err);
        text.append(kLowerJobs);
        return report.Fail(what, kExitNoResources, text);
    }
    if (err == EFBIG)
        return report.Fail(what, kExitFileTooLarge,
                           "file too large: the file-size limit (ulimit -f) was reached");
    if (err == ENOSPC) return report.Fail(what, kExitDiskFull, "no space left on the device");
    return report.Fail(what, kExitWriteFailed, err != 0 ? std::strerror(err) : "write error");
}

void Report::Line(const std::string& text) {
    lines_.push_back(text);
}

// Each field stores its value already rendered as JSON, so Emit joins them without knowing their
// types.
void Report::Field(const std::string& key, const std::string& text) {
    fields_.emplace_back(key, JsonString(text));
}

void Report::Field(const std::string& key, int64_t number) {
    fields_.emplace_back(key, std::to_string(number));
}

void Report::Field(const std::string& key, const std::vector<std::string>& texts) {
    std::string v = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) v += ',';
        v += JsonString(texts[i]);
    }
    v += ']';
    fields_.emplace_back(key, v);
}

// Stored exactly as given, so the caller must pass a valid JSON value; Emit inserts it unchanged.
void Report::RawField(const std::string& key, const std::string& json) {
    fields_.emplace_back(key, json);
}

// A reason hook, when set, is consulted first; an empty reason falls back to the table's meaning.
int Report::Fail(const std::string& what, int code) {
    if (reason_) {
        const std::string reason = reason_(code);
        if (!reason.empty()) return Fail(what, code, reason);
    }
    return Fail(what, code, ResultMeaning(code));
}

int Report::Fail(const std::string& what, int code, const std::string& meaning) {
    // Recorded even when quiet, so lastError_ still holds the message when nothing was printed.
    lastError_ = what + ": " + meaning;
    if (!quiet_)
        std::fprintf(stderr, "velk: %s%s: %s (result %d)\n", Printable(prefix_).c_str(),
                     Printable(what).c_str(), Printable(meaning).c_str(), code);
    Field("error", what + ": " + meaning);
    return code;
}

int Report::Usage(const std::string& error, const char*) {
    lastError_ = error;
    // Points to the running command's own help when the command is known, otherwise to the tool's
    // help.
    const std::string help = command_.empty() ? "velk --help" : "velk " + command_ + " --help";
    if (!quiet_)
        std::fprintf(stderr, "velk: %s%s\nvelk: see '%s'\n", Printable(prefix_).c_str(),
                     Printable(error).c_str(), Printable(help).c_str());
    Field("error", error);
    return kExitUsage;
}

void Report::LeadField(const std::string& key, int64_t number) {
    lead_.emplace_back(key, std::to_string(number));
}

void Report::Note(const std::string& text) {
    if (quiet_) return;
    std::fprintf(stderr, "velk: %s%s\n", Printable(prefix_).c_str(), Printable(text).c_str());
}

int PrintHelp(Report& report, const char* usage, const char* more) {
    std::string text = usage;
    if (more != nullptr) text.append(more);
    return PrintHelp(report, text);
}

int PrintHelp(Report& report, const std::string& text) {
    // In JSON the help text becomes a field of the one object; as plain text it is printed here
    // and the report is suppressed, so Emit adds nothing after it.
    if (report.Json()) {
        report.Field("help", text);
        return 0;
    }
    std::fputs(text.c_str(), stdout);
    report.Suppress(); // the text is all
    return 0;
}

// Returns 0 or an errno value and leaves mapping it to an exit code to the caller. errno is
// cleared first so a stale value is not reported, and EIO stands in when a failing call set none.
int Report::Emit(FILE* out, int exitCode) const {
    if (suppressed_) return 0;
    errno = 0;
    int err = 0;
    const auto put = [&](const std::string& text) {
        // After the first failure the remaining writes are skipped, so only that first error is
        // reported.
        if (err == 0 && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            err = errno != 0 ? errno : EIO;
    };
    if (!json_) {
        for (const auto& l : lines_)
            put(l + "\n");
    } else {
        // Lead fields come before "result" and the other fields after it, each group in the order
        // added: {"a":1,"result":0,"b":"x"}.
        std::string s = "{";
        for (const auto& [key, value] : lead_)
            s += JsonString(key) + ":" + value + ",";
        s += "\"result\":" + std::to_string(exitCode);
        for (const auto& [key, value] : fields_) {
            s += ',';
            s += JsonString(key);
            s += ':';
            s += value;
        }
        s += "}\n";
        put(s);
    }
    if (err == 0 && std::fflush(out) != 0) err = errno != 0 ? errno : EIO;
    return err;
}

Progress::Progress(FILE* out, bool enabled, std::string label, size_t total)
    : out_(out), enabled_(enabled && total > 1), label_(std::move(label)), total_(total) {
    Update(0);
}

Progress::~Progress() {
    if (!enabled_) return;
    // Returns to the start of the line and clears it with the terminal's erase-to-end-of-line
    // sequence, leaving no bar behind.
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
}

void Progress::Update(size_t done) {
    if (!enabled_) return;
    // When the total is unknown, only a running count is shown.
    if (total_ == kNoTotal) {
        std::fprintf(out_, "\r%s %zu", label_.c_str(), done);
        std::fflush(out_);
        return;
    }
    constexpr size_t kWidth = 30;
    // For example, 5 of 20 gives 5*30/20 = 7 '#' and 23 '.'; a done beyond the total still shows a
    // full bar, because resize cuts the bar to 30.
    const size_t filled = total_ ? done * kWidth / total_ : kWidth;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    // The leading '\r' redraws over the same line each time.
    std::fprintf(out_, "\r%s [%s] %zu/%zu", label_.c_str(), bar.c_str(), done, total_);
    std::fflush(out_);
}

} // namespace velk::cli
