/*
 * Turns the text of the installation settings file into an InstallSettings: a table gives each
 * setting's name, kind, and offset and size in SettingValues, and each parsed value is copied into
 * those bytes. ParseInstallSettings refuses text that is too large or not UTF-8 as a whole, then
 * hands each line to ParseLine, which fills in the values, the problems and the malformed and
 * given bitmasks. ParseSettingsFile adds the Missing problems and withdraws every key when any key
 * is absent. LoadInstallSettingsFile and LoadInstallSettings put the file read and the environment
 * variable in front of it. DescribeSettingsProblems and DescribeKeyProblem turn the problems into
 * report lines that never quote a value.
 */
#include "session/install_settings.h"

#include "os/regular_file.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace velk {

namespace {

// Built-in defaults. An installation replaces them through the settings file;
// every card and terminal of one installation must use the same values.
constexpr uint8_t kDefaultCa = 0x3C;
constexpr uint8_t kDefaultCb = 0xA7;
constexpr uint8_t kDefaultRootKey[16] = {0x56, 0x4B, 0x31, 0x30, 0x30, 0x2D, 0x52, 0x4F,
                                         0x4F, 0x54, 0x2D, 0x4B, 0x45, 0x59, 0x2D, 0x31};
constexpr uint8_t kDefaultParamCardKey[6] = {'v', 'e', 'l', 'k', 'p', 'c'};

// Rows follow the order of Setting, because SettingInfoOf and IsKey index this table by the enum
// value; the first four rows leave kind at its Hex default, and that is what makes them
// installation keys.
constexpr SettingInfo kSettings[kSettingCount] = {
    {Setting::CA, "ca", offsetof(SettingValues, ca), sizeof(SettingValues::ca)},
    {Setting::CB, "cb", offsetof(SettingValues, cb), sizeof(SettingValues::cb)},
    {Setting::RootKey, "root_key", offsetof(SettingValues, rootKey),
     sizeof(SettingValues::rootKey)},
    {Setting::ParamCardKey, "param_card_key", offsetof(SettingValues, paramCardKey),
     sizeof(SettingValues::paramCardKey)},
    {Setting::ReplyAssembly, "reply_assembly", offsetof(SettingValues, replyAssembly),
     sizeof(SettingValues::replyAssembly), SettingKind::Switch},
    {Setting::FrameEndDelivery, "frame_end_delivery", offsetof(SettingValues, frameEndDelivery),
     sizeof(SettingValues::frameEndDelivery), SettingKind::Switch},
    {Setting::ServerMaxConnections, "server_max_connections",
     offsetof(SettingValues, serverMaxConnections), sizeof(SettingValues::serverMaxConnections),
     SettingKind::Number, 1, kMaxServerMaxConnections},
    {Setting::NoFixedPauses, "no_fixed_pauses", offsetof(SettingValues, noFixedPauses),
     sizeof(SettingValues::noFixedPauses), SettingKind::Switch},
};

// Newline is left out because the text is split into lines on it before any of these helpers sees
// it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `a` is folded to lower case, so `b` must be written in lower case: "Root_Key" matches
// "root_key", but a table name containing capitals could never match.
bool SameName(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != b[i]) return false;
    return true;
}

const SettingInfo* FindSetting(std::string_view name) {
    for (const SettingInfo& s : kSettings)
        if (SameName(name, s.name)) return &s;
    return nullptr;
}

bool IsKey(Setting s) {
    return kSettings[static_cast<size_t>(s)].kind == SettingKind::Hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Exactly `size` bytes of hex digits, spaces allowed between digits.
bool ParseHex(std::string_view text, uint8_t* out, size_t size) {
    // digits counts nibbles: an even count starts a byte in its high nibble and an odd count ORs
    // in the low one. With size 1, " 5 A" gives 0x5A; "5A0" fails at the third digit and "5" fails
    // the final count.
    size_t digits = 0;
    for (char c : text) {
        if (IsSpace(c)) continue;
        const int d = HexDigit(c);
        if (d < 0 || digits >= 2 * size) return false;
        if (digits % 2 == 0)
            out[digits / 2] = static_cast<uint8_t>(d << 4);
        else
            out[digits / 2] = static_cast<uint8_t>(out[digits / 2] | d);
        ++digits;
    }
    return digits == 2 * size;
}

// 0, 1, on or off (any case), alone; kept as one byte 0 or 1.
bool ParseSwitch(std::string_view text, uint8_t* out) {
    text = Trim(text);
    // The comparison is exact after trimming, so "01" or "yes" is refused; only on and off are
    // matched without regard to case.
    if (text == "1" || SameName(text, "on")) {
        *out = 1;
        return true;
    }
    if (text == "0" || SameName(text, "off")) {
        *out = 0;
        return true;
    }
    return false;
}

// A decimal number from low to high, alone (at most 9 digits, so no overflow).
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint8_t* out) {
    text = Trim(text);
    // Nine digits reach at most 999,999,999, below 2^32, so the running value cannot wrap; signs,
    // leading spaces inside the number and exponents fail the digit check.
    if (text.empty() || text.size() > 9) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < low || value > high) return false;
    // The uint32_t goes into the first four bytes of `out` in host byte order, and Number reads it
    // back the same way; ParseLine's buffer is sizeof(SettingValues), so it has room.
    std::memcpy(out, &value, sizeof value);
    return true;
}

// The first word of a line, for telling which setting a broken line meant.
std::string_view FirstWord(std::string_view line) {
    size_t n = 0;
    // Used only when the line has no '=', so "root_key 0123" yields "root_key" and the problem can
    // name that setting.
    while (n < line.size() && !IsSpace(line[n]) && line[n] != '=')
        ++n;
    return line.substr(0, n);
}

void ParseLine(std::string_view line, size_t number, InstallSettings& out, uint32_t& seen) {
    // The comment is cut off before trimming, so "ca = 5A # note" leaves the value "5A"; a '#' can
    // never be part of a value.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) return;

    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        SettingsProblem p{SettingsProblem::NotASetting, number};
        // When the first word names a setting, only that setting is marked malformed, and it is
        // also marked as given so that ParseSettingsFile does not report it a second time as
        // missing.
        if (const SettingInfo* s = FindSetting(FirstWord(line))) {
            p.hasSetting = true;
            p.setting = s->id;
            out.MarkMalformed(s->id);
            out.given |= InstallSettings::Bit(s->id);
        } else {
            // Perhaps a key with a misspelt name: the file is not what its
            // author thinks, so none of its keys is trusted.
            out.MarkKeysUnusable();
        }
        out.problems.push_back(p);
        return;
    }
    // The name is trimmed, so "ca   = 5A" finds ca; an unknown name withdraws every key, much like
    // a line that names nothing.
    const SettingInfo* s = FindSetting(Trim(line.substr(0, eq)));
    if (s == nullptr) {
        out.MarkKeysUnusable();
        out.problems.push_back({SettingsProblem::UnknownName, number});
        return;
    }
    SettingsProblem p{SettingsProblem::Malformed, number, true, s->id};
    // A second line for the same setting makes it malformed even when the first line parsed; the
    // bytes the first line wrote stay in values, but Usable then reports false.
    if (seen & InstallSettings::Bit(s->id)) {
        p.kind = SettingsProblem::Duplicate;
        out.MarkMalformed(s->id);
        out.problems.push_back(p);
        return;
    }
    seen |= InstallSettings::Bit(s->id);
    out.given |= seen;
    // Parsing goes into a zeroed scratch buffer, so a value that fails partway never reaches
    // out.values; the earlier bytes stay there and only the malformed bit hides them.
    uint8_t value[sizeof(SettingValues)] = {};
    const std::string_view text = line.substr(eq + 1);
    const bool parsed = s->kind == SettingKind::Switch   ? ParseSwitch(text, value)
                        : s->kind == SettingKind::Number ? ParseNumber(text, s->low, s->high, value)
                                                         : ParseHex(text, value, s->size);
    if (!parsed) {
        out.MarkMalformed(s->id);
        out.problems.push_back(p);
        return;
    }
    // Only s->size bytes are copied to the field's offset, so neighbouring fields are never
    // touched.
    std::memcpy(reinterpret_cast<uint8_t*>(&out.values) + s->offset, value, s->size);
}

} // namespace

void InstallSettings::MarkKeysUnusable() {
    for (const SettingInfo& s : kSettings)
        if (s.kind == SettingKind::Hex) MarkMalformed(s.id);
}

// A file holding only reply_assembly = on passes: no hex setting is given, and its only problems
// are the four Missing keys. Adding "foo = 1" brings an UnknownName problem, which has no setting,
// so the file no longer counts as options only.
bool InstallSettings::OptionsOnly() const {
    for (const SettingInfo& s : kSettings)
        if (s.kind == SettingKind::Hex && (given & Bit(s.id))) return false;
    for (const SettingsProblem& p : problems)
        if (p.kind != SettingsProblem::Missing && !(p.hasSetting && !IsKey(p.setting)))
            return false;
    return true;
}

bool InstallSettings::On(Setting s) const {
    const SettingInfo& info = SettingInfoOf(s);
    // A malformed switch reads as off even if its byte is 1, and asking about a non-switch setting
    // always gives false.
    return info.kind == SettingKind::Switch && Usable(s) &&
           reinterpret_cast<const uint8_t*>(&values)[info.offset] != 0;
}

uint32_t InstallSettings::Number(Setting s) const {
    const SettingInfo& info = SettingInfoOf(s);
    // Falls back to the built-in defaults when the setting is unusable: server_max_connections = 0
    // is out of range, so it is malformed and the answer is 256.
    const auto* source = reinterpret_cast<const uint8_t*>(Usable(s) ? &values : nullptr);
    SettingValues defaults;
    if (source == nullptr) {
        defaults = DefaultSettingValues();
        source = reinterpret_cast<const uint8_t*>(&defaults);
    }
    uint32_t value = 0;
    // A setting that is not a Number gives 0 rather than reading its bytes as a uint32_t.
    if (info.kind == SettingKind::Number) std::memcpy(&value, source + info.offset, sizeof value);
    return value;
}

const SettingInfo& SettingInfoOf(Setting s) {
    return kSettings[static_cast<size_t>(s)];
}

SettingValues DefaultSettingValues() {
    // Zero-initialised, so every switch starts off and every field not set below starts at zero.
    SettingValues v{};
    v.ca[0] = kDefaultCa;
    v.cb[0] = kDefaultCb;
    std::memcpy(v.rootKey, kDefaultRootKey, sizeof v.rootKey);
    std::memcpy(v.paramCardKey, kDefaultParamCardKey, sizeof v.paramCardKey);
    v.serverMaxConnections[0] = kDefaultServerMaxConnections;
    return v;
}

namespace {

// Nothing of the file is used: every setting unusable, one problem.
InstallSettings Unusable(SettingsProblem problem) {
    // Marks every setting, switches and numbers included, so On answers false and Number gives the
    // defaults.
    InstallSettings out;
    out.fromFile = true;
    for (const SettingInfo& s : kSettings)
        out.MarkMalformed(s.id);
    out.problems.push_back(problem);
    return out;
}

// The line (1-based) that holds byte `at`.
size_t LineOf(std::string_view text, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

} // namespace

InstallSettings ParseInstallSettings(std::string_view text) {
    // Checked before anything else, so an oversize file is never split into lines.
    if (text.size() > kMaxSettingsFile) return Unusable({SettingsProblem::TooLarge, 0});
    // UTF-8 with a byte-order mark is UTF-8; UTF-16 (either order, and
    // UTF-32, which starts alike) or any NUL byte is not text this parser
    // can read, and guessing would drop or mangle lines.
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
        return Unusable({SettingsProblem::NotText, 1});
    // Checked after the UTF-8 mark is skipped, so the reported line still counts from the file's
    // first line.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        return Unusable({SettingsProblem::NotText, LineOf(text, nul)});

    InstallSettings out;
    out.fromFile = true;
    uint32_t seen = 0;
    size_t number = 0;
    // Text ending in a newline becomes empty and the loop ends, so "a = 1\n" is one line, not two.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        ++number;
        // number is raised before the call, so lines are 1-based; substr(0, npos) takes whatever
        // remains after the last newline.
        ParseLine(text.substr(0, nl), number, out, seen);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

InstallSettings ParseSettingsFile(std::string_view text) {
    InstallSettings out = ParseInstallSettings(text);
    bool missing = false;
    for (const SettingInfo& s : kSettings) {
        if (s.kind != SettingKind::Hex || (out.given & InstallSettings::Bit(s.id))) continue;
        // Reported only when the lines were read at all.
        const bool read =
            out.problems.empty() || (out.problems[0].kind != SettingsProblem::NotText &&
                                     out.problems[0].kind != SettingsProblem::TooLarge);
        if (read) out.problems.push_back({SettingsProblem::Missing, 0, true, s.id});
        missing = true;
    }
    if (missing) out.MarkKeysUnusable();
    return out;
}

InstallSettings LoadInstallSettingsFile(const std::string& path) {
    std::string text;
    int error = 0;
    InstallSettings s;
    // Asks for one byte more than the limit, so a file that exceeds it still reaches
    // ParseInstallSettings's TooLarge check.
    switch (os::ReadRegularFile(path, kMaxSettingsFile + 1, text, error)) {
    case os::FileRead::Ok:
        s = ParseSettingsFile(text);
        break;
    case os::FileRead::NotRegular:
        s = Unusable({SettingsProblem::NotAFile, 0});
        break;
    case os::FileRead::CannotOpen:
    case os::FileRead::ReadError:
        // The system's error number is kept for the report; the problem names no setting.
        s = Unusable({SettingsProblem::CannotRead, 0, false, Setting::CA, error});
        break;
    }
    // Set in every case, so each report line can name the path it concerns.
    s.source = path;
    return s;
}

InstallSettings LoadInstallSettings() {
    const char* path = std::getenv(kSettingsVariable);
    // Unset: the defaults hold, fromFile stays false and there are no problems to report.
    if (path == nullptr) return InstallSettings{};
    // Set but empty: every setting is unusable, the same as a file that cannot be used.
    if (*path == '\0') return Unusable({SettingsProblem::NoFileName, 0});
    return LoadInstallSettingsFile(path);
}

std::string DescribeSettingsProblems(const InstallSettings& settings) {
    constexpr const char* kRefused = "; the commands that need it return 7 until it is mended";
    constexpr const char* kStaysOff = "; the option stays off";
    constexpr const char* kDefaultHolds = "; its default holds";
    constexpr const char* kNoKeys =
        "; none of the file's keys is used: the commands that need an installation key return 7";
    constexpr const char* kNotUsed =
        ", not used; the commands that need an installation key return"
        " 7, the session options stay off and the numbers keep their defaults";
    std::string text;
    for (const SettingsProblem& p : settings.problems) {
        if (p.kind == SettingsProblem::NoFileName) {
            text += std::string("Velk100 settings: ") + kSettingsVariable +
                    " is set but names no file" + kNotUsed + "\n";
            continue;
        }
        std::string line = "Velk100 settings file \"" + settings.source + "\"";
        if (p.line != 0) line += ", line " + std::to_string(p.line);
        const std::string name =
            p.hasSetting ? std::string("setting \"") + SettingInfoOf(p.setting).name + "\"" : "";
        // For a problem without a setting this is the CA row, but only the Malformed and Duplicate
        // branches use consequence and expected, and those problems always carry a setting.
        const SettingInfo& info = SettingInfoOf(p.setting);
        const bool isSwitch = p.hasSetting && info.kind == SettingKind::Switch;
        const bool isNumber = p.hasSetting && info.kind == SettingKind::Number;
        // A malformed switch says it stays off, a number says its default holds, and a key says
        // its commands refuse.
        const char* consequence = isSwitch ? kStaysOff : isNumber ? kDefaultHolds : kRefused;
        const std::string expected = isSwitch ? std::string("0, 1, on or off")
                                     : isNumber
                                         ? "a decimal number from " + std::to_string(info.low) +
                                               " to " + std::to_string(info.high)
                                         : std::to_string(2 * info.size) + " hex digits";
        switch (p.kind) {
        case SettingsProblem::Malformed:
            line += ": " + name + " is malformed (expected " + expected + ")" + consequence;
            break;
        case SettingsProblem::Duplicate:
            line += ": " + name + " is given more than once" + consequence;
            break;
        case SettingsProblem::NotASetting:
            line += p.hasSetting ? ": " + name + " is not written as name = value" + consequence
                                 : std::string(": names no setting (name = value)") + kNoKeys;
            break;
        case SettingsProblem::UnknownName:
            line += std::string(": unknown setting name") + kNoKeys;
            break;
        case SettingsProblem::Missing:
            line += ": " + name + " is missing" + kNoKeys;
            break;
        case SettingsProblem::TooLarge:
            line += ": larger than " + std::to_string(kMaxSettingsFile) + " bytes" + kNotUsed;
            break;
        case SettingsProblem::NotText:
            line += ": not UTF-8 text (UTF-16, or a NUL byte)" + std::string(kNotUsed);
            break;
        case SettingsProblem::NotAFile:
            line += ": not a regular file (a directory, FIFO or device)" + std::string(kNotUsed);
            break;
        case SettingsProblem::CannotRead:
            line += std::string(": cannot be read (") +
                    std::error_code(p.error, std::generic_category()).message() + ")" + kNotUsed;
            break;
        case SettingsProblem::NoFileName:
            break;
        }
        text += line + "\n";
    }
    return text;
}

std::string DescribeKeyProblem(const InstallSettings& settings) {
    for (const SettingsProblem& p : settings.problems) {
        // Problems about non-key settings are skipped; problems with no setting at all, such as an
        // unknown name or an unreadable file, still count because they withdraw every key.
        if (p.hasSetting && !IsKey(p.setting)) continue;
        if (p.hasSetting && settings.Usable(p.setting)) continue; // mended since
        // A copy holding only this problem makes DescribeSettingsProblems yield exactly one line,
        // whose trailing newline is then removed.
        InstallSettings one = settings;
        one.problems = {p};
        std::string text = DescribeSettingsProblems(one);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    return "";
}

} // namespace velk
