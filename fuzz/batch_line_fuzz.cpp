// The lines of velk batch, any bytes: the bounded reader gives every line of
// the stream as the bytes between two line ends, one past kMaxBatchLine as
// too long, then the end, and counts them; each line splits into words that
// are no longer than the line, or fails only on an unclosed quote; the words
// quoted again ('...' each) split back to the same words.
#include "app/batch_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velk::cli;

namespace {

void Check(bool sound) {
    if (!sound) std::abort();
}

// A word in single quotes; a quote inside as '\'' (close, escaped quote, open).
std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void CheckSplit(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!SplitBatchLine(line, words, error)) {
        Check(words.empty());
        Check(error == "unclosed double quote" || error == "unclosed single quote");
        return;
    }
    size_t bytes = 0;
    for (const std::string& w : words)
        bytes += w.size();
    Check(bytes <= line.size() && words.size() <= line.size());

    std::string again;
    for (const std::string& w : words)
        again += (again.empty() ? "" : " ") + Quoted(w);
    std::vector<std::string> back;
    Check(SplitBatchLine(again, back, error) && back == words);
}

// The lines of text as the reader must give them: the bytes between line
// ends, the last one without an end too when it is not empty.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = LinesOf(text);
    if (size == 0) return 0; // fmemopen may refuse an empty buffer
    FILE* in = fmemopen(text.data(), size, "r");
    if (in == nullptr) return 0;
    BatchLineReader reader(in);
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        const BatchLineReader::Got got = reader.Next(line);
        Check(reader.LineNumber() == i + 1);
        Check(line.size() <= kMaxBatchLine);
        if (expected[i].size() > kMaxBatchLine) {
            Check(got == BatchLineReader::Got::TooLong);
            continue;
        }
        Check(got == BatchLineReader::Got::Line && line == expected[i]);
        CheckSplit(line);
    }
    Check(reader.Next(line) == BatchLineReader::Got::End && line.empty());
    Check(reader.Next(line) == BatchLineReader::Got::End);
    Check(reader.LineNumber() == expected.size());
    std::fclose(in);
    return 0;
}
