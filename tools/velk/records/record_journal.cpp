/*
 * Formats and parses the journal note's text. FormatJournalNote writes the fields and record
 * lines, then an end line that holds an FNV-1a hash of all the text before it. ParseJournalNote
 * sorts text into Empty, Torn, Bad or Note. It checks the end line, the hash, the magic, the range
 * of each field, and that the records' CSV lines are exactly as long as the file span the note
 * gives. It fills the caller's note only on success.
 */
#include "records/record_journal.h"

#include "core/args.h"

#include <charconv>
#include <cstdio>

namespace velk::cli {

namespace {

// The first line of every note; text that is only a prefix of it counts as Torn, not Bad.
const char kMagic[] = "velk records journal 1\n";

// These are the standard 32-bit FNV-1a offset basis and prime.
uint32_t Fnv1a(std::string_view text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Eight uppercase digits, zero-padded: 255 gives "000000FF", which IsHex accepts.
std::string Hex32(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Splits off the next line (without its '\n'); false when none is left.
bool NextLine(std::string_view& text, std::string_view& line) {
    // A last part with no '\n' is not returned as a line.
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

// "word N" with N a decimal number up to max; rest holds what follows.
bool Word(std::string_view& line, std::string_view word, uint64_t max, uint64_t& value) {
    // The word must be followed by a space, so "address" alone or "addressX 1" fails.
    if (line.substr(0, word.size()) != word || line.size() <= word.size() ||
        line[word.size()] != ' ')
        return false;
    line.remove_prefix(word.size() + 1);
    // The number runs to the next space or the line's end. For "file 10 20", after "file " is
    // removed, end is 2, value is 10 and "20" is left in line.
    const size_t end = std::min(line.find(' '), line.size());
    const auto [p, ec] = std::from_chars(line.data(), line.data() + end, value);
    // from_chars refuses an empty number or a sign, and the p check refuses trailing text such as
    // "12x".
    if (ec != std::errc() || p != line.data() + end || value > max) return false;
    line.remove_prefix(end == line.size() ? end : end + 1);
    return true;
}

// Only uppercase digits pass, as Hex32 and ToHex are checked against here. An empty string passes,
// so the callers check lengths themselves.
bool IsHex(std::string_view s) {
    return s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

} // namespace

std::string NoteLines(const JournalNote& note) {
    std::string lines;
    for (const RecordBytes& r : note.records)
        lines += FormatRecordLine(r);
    return lines;
}

// The hash covers the magic through the last record line, not the "end " line itself.
std::string FormatJournalNote(const JournalNote& note) {
    std::string s = kMagic;
    s += "terminal " + note.terminal + " address " + std::to_string(note.address) + "\n";
    s += "file " + std::to_string(note.fileBefore) + " " + std::to_string(note.fileAfter) + "\n";
    s += "records " + std::to_string(note.records.size()) + "\n";
    for (const RecordBytes& r : note.records)
        s += ToHex(r.data(), r.size()) + "\n";
    return s + "end " + Hex32(Fnv1a(s)) + "\n";
}

JournalText ParseJournalNote(std::string_view text, JournalNote& note) {
    if (text.empty()) return JournalText::Empty;
    const std::string_view magic(kMagic);
    // The end line comes last; without it the note was cut short while written.
    const size_t endAt = text.rfind("end ");
    const bool ended = endAt != std::string_view::npos && (endAt == 0 || text[endAt - 1] == '\n') &&
                       text.back() == '\n';
    if (!ended) {
        // Only as much of the magic as the text holds is compared: "velk rec" is Torn, "hello" is
        // Bad.
        const size_t n = std::min(text.size(), magic.size());
        return text.substr(0, n) == magic.substr(0, n) ? JournalText::Torn : JournalText::Bad;
    }
    // The body keeps the '\n' before "end ", so it is exactly the text that FormatJournalNote
    // hashed.
    const std::string_view body = text.substr(0, endAt);
    std::string_view endLine = text.substr(endAt + 4);
    endLine.remove_suffix(1);
    if (endLine != Hex32(Fnv1a(body)) || body.substr(0, magic.size()) != magic)
        return JournalText::Bad;

    std::string_view rest = body.substr(magic.size());
    std::string_view line;
    // Parsing into a local note leaves the caller's note untouched on every failure.
    JournalNote n;
    uint64_t address = 0, count = 0;
    if (!NextLine(rest, line) || line.substr(0, 9) != "terminal ") return JournalText::Bad;
    line.remove_prefix(9);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || !IsHex(line.substr(0, space)))
        return JournalText::Bad;
    n.terminal = std::string(line.substr(0, space));
    line.remove_prefix(space + 1);
    // Nothing may follow the address on its line.
    if (!Word(line, "address", 65535, address) || !line.empty()) return JournalText::Bad;
    n.address = static_cast<int32_t>(address);
    // Word leaves the second number, fileAfter, in line.
    if (!NextLine(rest, line) || !Word(line, "file", UINT64_MAX, n.fileBefore)) {
        return JournalText::Bad;
    }
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), n.fileAfter);
    // Requiring fileAfter >= fileBefore keeps the subtraction at the span check from wrapping.
    if (ec != std::errc() || p != line.data() + line.size() || n.fileAfter < n.fileBefore)
        return JournalText::Bad;
    // A note holds 1 to kRecordsPerFetch records; a count of zero is Bad.
    if (!NextLine(rest, line) || !Word(line, "records", kRecordsPerFetch, count) || !line.empty() ||
        count == 0)
        return JournalText::Bad;
    for (uint64_t i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes;
        // Each record line must be exactly 56 uppercase hex digits that decode to 28 bytes.
        if (!NextLine(rest, line) || line.size() != 2 * kRecordBytes || !IsHex(line) ||
            !ParseHex(std::string(line), bytes) || bytes.size() != kRecordBytes)
            return JournalText::Bad;
        RecordBytes r;
        std::copy(bytes.begin(), bytes.end(), r.begin());
        n.records.push_back(r);
    }
    // No line may sit between the records and the end line. For fileBefore 100, the records' CSV
    // lines must be exactly fileAfter - 100 bytes long.
    if (!rest.empty() || NoteLines(n).size() != n.fileAfter - n.fileBefore) return JournalText::Bad;
    note = std::move(n);
    return JournalText::Note;
}

} // namespace velk::cli
