// The lines of a batch: one command per line, its words as a shell would
// split them (blanks between words; '...' as it stands, "..." with \" and \\,
// a backslash outside quotes taking the next character as it is), blank lines
// and lines whose first word starts with '#' skipped. Lines are bounded.
// Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace velk::cli {

// The longest line a batch takes, without its end.
constexpr size_t kMaxBatchLine = 4096;

// Splits one line (without its end; a trailing '\r' is dropped) into words.
// False with an error for an unclosed quote. An empty list: nothing to run.
bool SplitBatchLine(const std::string& line, std::vector<std::string>& words, std::string& error);

// Reads the lines of a stream, each at most kMaxBatchLine bytes.
class BatchLineReader {
  public:
    explicit BatchLineReader(FILE* in) : in_(in) {}
    enum class Got { Line, TooLong, End, Error };
    // The next line into line (a longer one is read to its end and dropped:
    // TooLong); End after the last line, Error when reading failed.
    Got Next(std::string& line);
    size_t LineNumber() const { return number_; }

  private:
    FILE* in_;
    size_t number_ = 0;
};

} // namespace velk::cli
