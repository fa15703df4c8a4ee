/*
 * Splits a batch line into words with a small state machine over the current quote character, and
 * reads bounded lines from a stream, counting every line it returns.
 */
#include "app/batch_line.h"

namespace velk::cli {

bool SplitBatchLine(const std::string& text, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string line = text;
    // Only one trailing '\r' is dropped, so CRLF files split like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break; // a comment to the end of the line
        } else {
            inWord = true;
            // An opening quote sets inWord, so '' alone yields one empty word.
            if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
            }
        }
    }
    // On an unclosed quote the words already found are cleared too.
    if (quote != 0) {
        error = std::string("unclosed ") + (quote == '"' ? "double" : "single") + " quote";
        words.clear();
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

BatchLineReader::Got BatchLineReader::Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    int c = 0;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
        // Bytes past the limit are still read, so the next call starts at the next line.
        if (line.size() < kMaxBatchLine)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (c == EOF && std::ferror(in_)) return Got::Error;
    // A last line without '\n' is still a Line; End only when nothing at all was read.
    if (c == EOF && line.empty() && !tooLong) return Got::End;
    ++number_;
    return tooLong ? Got::TooLong : Got::Line;
}

} // namespace velk::cli
