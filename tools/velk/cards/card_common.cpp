/*
 * Reads the card options a command was given, hands them to an open session, and reads the card
 * serial number and the JSON documents the card commands need. ReadCardOptions fills a CardOptions
 * from the arguments and records problems through Args::Fail. ApplyCardOptions must then be called
 * once the session is open, to pass the sectors and root key on. ReadBounded caps every file read,
 * both for the root key file and for JSON documents.
 */
#include "cards/card_common.h"

#include "velk100.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velk::cli {

namespace {

// A root key file: 16 bytes in hex; white space, ':' and '-' between digits
// and '#' comments are allowed.
bool ParseRootKeyText(const std::string& text, std::array<uint8_t, 16>& out) {
    // The text is first reduced to its digits and separators: everything from '#' to the end of
    // the line is dropped, along with white space, so "00 11 # key" leaves "0011". ParseHex then
    // handles ':' and '-'.
    std::string digits;
    bool comment = false;
    for (char c : text) {
        if (c == '\n') comment = false;
        if (c == '#') comment = true;
        if (comment || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        digits += c;
    }
    std::vector<uint8_t> bytes;
    // Exactly 16 bytes or a failure; out is left untouched when parsing fails.
    if (!ParseHex(digits, bytes) || bytes.size() != out.size()) return false;
    std::memcpy(out.data(), bytes.data(), out.size());
    return true;
}

// At most limit + 1 bytes of a file ("-": standard input), so a larger one shows.
bool ReadBounded(const std::string& file, size_t limit, std::string& out, std::string& error) {
    FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    // One byte past the limit is read so the caller can tell an oversized file from one that just
    // fits: with limit 4096, a 5000-byte file comes back 4097 bytes long.
    out.assign(limit + 1, '\0');
    size_t got = 0;
    while (got < out.size()) {
        const size_t n = std::fread(out.data() + got, 1, out.size() - got, in);
        // fread returns 0 both at end of file and on error; ferror below tells them apart.
        if (n == 0) break;
        got += n;
    }
    const bool failed = std::ferror(in) != 0;
    // Standard input is never closed, so later reads of it in the same run still find it open.
    if (in != stdin) std::fclose(in);
    out.resize(got);
    if (failed) {
        error = (file == "-" ? std::string("standard input") : file) + ": read error";
        return false;
    }
    return true;
}

} // namespace

const char* const kCardOptionsUsage =
    "  --sectors L          the card's five sectors S1-S5, e.g. 1,2,3,4,5 (the default)\n"
    "  --root-key-file F    file holding the 16-byte root key in hex (# comments allowed),\n"
    "                       in place of root_key of the settings file VELK100_SETTINGS\n"
    "The card keys are derived from the card's serial number and the installation's settings\n"
    "(ca, cb, root_key of the file VELK100_SETTINGS names; built-in defaults without it).\n"
    "No key is ever shown.\n";

const char* const kBuiltInKeysNotice =
    "velk: VELK100_SETTINGS is not set: the cards get the library's built-in keys, which are "
    "public (set it to the installation's settings file)\n";

void NoteBuiltInKeys() {
    if (std::getenv("VELK100_SETTINGS") == nullptr) std::fputs(kBuiltInKeysNotice, stderr);
}

// Any other result gives "", and so does an out-of-range result for which the library left no
// text.
std::string KeyRefusalReason(int32_t result) {
    if (result != VELK_OUT_OF_RANGE) return "";
    const std::string why = VelkLastErrorText();
    return why.empty() ? "" : " (" + why + ")";
}

void ReadCardOptions(Args& args, CardOptions& out) {
    if (const auto list = args.Value("sectors")) {
        std::array<uint8_t, 5> sectors{};
        size_t count = 0;
        size_t from = 0;
        bool ok = true;
        // Each pass takes one comma-separated number. A sixth number, one outside 0-255, or one
        // already seen stops the loop with ok false. For "1,2,2,4,5", the third pass finds 2 among
        // the first two and fails.
        while (ok) {
            const size_t comma = list->find(',', from);
            int64_t n = 0;
            // When no comma is left, comma is npos, and substr(from, comma - from) takes the rest
            // of the list.
            ok = count < sectors.size() && ParseInt(list->substr(from, comma - from), 0, 255, n);
            for (size_t i = 0; ok && i < count; ++i)
                ok = sectors[i] != n;
            if (ok) sectors[count++] = static_cast<uint8_t>(n);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // Fewer than five numbers also fail, and out.sectors keeps its earlier value on any
        // failure.
        if (!ok || count != sectors.size())
            args.Fail("--sectors takes five different sector numbers 0-255, e.g. 1,2,3,4,5");
        else
            out.sectors = sectors;
    }
    if (const auto file = args.Value("root-key-file")) {
        std::string text, error;
        std::array<uint8_t, 16> key{};
        // The file is read capped at 4096 + 1 bytes, so a longer file shows up as text over 4096
        // and is refused, like one that does not parse.
        if (!ReadBounded(*file, 4096, text, error))
            args.Fail("--root-key-file " + error);
        else if (text.size() > 4096 || !ParseRootKeyText(text, key))
            args.Fail("--root-key-file " + *file + ": expected 16 bytes in hex");
        else
            out.rootKey = key;
        // The key and the text are cleared on every path, so these local copies do not hold the
        // root key after the call; out.rootKey is then its only copy here.
        key.fill(0);
        std::fill(text.begin(), text.end(), '\0');
    }
}

int ApplyCardOptions(VelkSession* session, const CardOptions& options, Report& report) {
    // Sectors are set before the root key. An option that was not given leaves the library's
    // setting as it is.
    if (options.sectors) {
        if (int32_t r = VelkSessionSetCardSector(session, options.sectors->data()); r != VELK_OK)
            return report.Fail("setting the card sectors", r);
    }
    if (options.rootKey) {
        // The transport keys stay the factory keys a blank card carries.
        uint8_t transport[16];
        std::memset(transport, 0xFF, sizeof transport);
        if (int32_t r = VelkSessionSetCardRootKey(session, transport, options.rootKey->data());
            r != VELK_OK)
            return report.Fail("setting the root key", r);
    }
    return 0;
}

int ReadCardSerial(VelkSession* session, int32_t address, const std::string& what, Report& report,
                   CardSerial& out) {
    uint8_t sn[6] = {};
    if (int32_t r = VelkSessionReadCardSN(session, address, sn); r != VELK_OK)
        return report.Fail(what + ": reading the card's serial number (is a card on the reader?)",
                           r);
    // Bytes 0-3 combine little-endian: 01 02 03 04 gives 0x04030201. Bytes 4 and 5 of the reply
    // are not used.
    out.number = static_cast<uint32_t>(sn[0]) | static_cast<uint32_t>(sn[1]) << 8 |
                 static_cast<uint32_t>(sn[2]) << 16 | static_cast<uint32_t>(sn[3]) << 24;
    out.text = ToHex(sn, 4);
    return 0;
}

bool ReadJsonDocument(const std::string& file, json::Object& out, std::string& error) {
    std::string text;
    // The document is read capped at json::kMaxDocument + 1 bytes, and the parser gets the bytes
    // as read.
    if (!ReadBounded(file, json::kMaxDocument, text, error)) return false;
    const std::string name = file == "-" ? "standard input" : file;
    json::Error where;
    if (!json::ParseObject(text, out, where)) {
        error = name + ": " + where.Text();
        return false;
    }
    return true;
}

} // namespace velk::cli
