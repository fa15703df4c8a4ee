/*
 * Holds the table of every setting `velk config set` accepts, and turns a setting's command-line
 * words, plus the secret file's text where its kind takes one, into a checked SettingValue. Each
 * row gives the name FindSetting looks up, the export it goes to, a ValueKind that picks the
 * branch in ParseSetting, and low, high and bytes, whose meaning depends on that kind. ValueWords
 * and TakesSecret tell the caller how many words to take and whether to read the secret file
 * before calling ParseSetting. SettingsUsage prints the same rows as help text. Nothing here reads
 * files or talks to a terminal.
 */
#include "config/config_settings.h"

#include "core/args.h"

#include <cctype>
#include <cstdio>

namespace velk::cli {

namespace {

using K = ValueKind;
using S = SettingId;

// The timing values and modes are the terminal's own: the library sends them
// as they are given, in the unit the terminal counts in.
const SettingSpec kSettings[] = {
    {S::Param, "param", "ConfigTerminalParam", K::Hex, 0, 0, 23, "HEX|@FILE",
     "parameter block, 23 bytes (as show prints it)"},
    {S::AppType, "app-type", "SetTerminalAppType", K::Number, 0, 0xFF, 0, "N",
     "application type, 0-255"},
    {S::Flag, "flag", "SetTerminalFlag", K::Number, 0, 0xFFFF, 0, "N", "terminal flags, 0-65535"},
    {S::CommType, "comm-type", "SetTerminalCommType", K::Hex, 0, 0, 3, "HEX",
     "communication type, 3 bytes"},
    {S::Address, "address", "SetAddress", K::Number, 0, 0xFFFF, 0, "N",
     "line address, 0-65535; sent last"},
    {S::RecordMode, "record-mode", "SetRecordMode", K::Number, 0, 0xFFFF, 0, "N",
     "record mode, 0-65535"},
    {S::ResponseTime, "response-time", "SetResponseTime", K::Number, 0, 0xFFFF, 0, "N",
     "response time, 0-65535 (the terminal's unit)"},
    {S::CardInterval, "card-interval", "SetCardInterval", K::Number, 0, 0xFFFF, 0, "N",
     "card interval, 0-65535 (the terminal's unit)"},
    {S::Lock, "lock", "SetLock", K::Number, 0, 0xFFFF, 0, "N",
     "lock time, 0-65535 (the terminal's unit)"},
    {S::CardOverTime, "card-over-time", "SetCardOverTime", K::Number, 0, 0xFFFF, 0, "N",
     "card over-time, 0-65535 (the terminal's unit)"},
    {S::AccessMode, "access-mode", "SetAccessMode", K::Number, 0, 0xFF, 0, "N",
     "access mode, 0-255"},
    {S::ListVersion, "list-version", "SetBlackOrWhiteVersion", K::Number, 0, 0xFFFFFFFF, 0, "N",
     "list version, 0-4294967295"},
    {S::AuthGroup, "auth-groups", "AuthGroup", K::Hex, 0, 0, 255, "HEX|@FILE",
     "authorisation groups, 255 bytes"},
    {S::TerminalKey, "terminal-key", "SetTerminalKey", K::SecretHex, 0, 0, 16, "",
     "two 8-byte keys: 32 hex digits, secret file"},
    {S::Ip, "ip", "SetTerminalIp", K::Ipv4Three, 0, 0, 12, "ADDRESS MASK GATEWAY",
     "IPv4 address, mask and gateway"},
    {S::Mac, "mac", "SetTerminalMac", K::Mac, 0, 0, 6, "HEX", "MAC address, 6 bytes"},
    {S::Port, "port", "SetTerminalPort", K::Number, 1, 0xFFFF, 0, "N",
     "the terminal's TCP port, 1-65535"},
    {S::ServerIp, "server-ip", "SetServerIp", K::Ipv4, 0, 0, 4, "ADDRESS",
     "server IPv4 address (dotted decimal)"},
    {S::ServerPort, "server-port", "SetServerPort", K::Number, 1, 0xFFFF, 0, "N",
     "the server's TCP port, 1-65535"},
    {S::Pin, "pin", "SetPinIdAndPd", K::PinSecret, 0, 0xFFFF, 0, "ID",
     "id 0-65535; password 0-65535 in secret file"},
    {S::Quota, "quota", "SetTerminalQuota", K::TwoNumbers, 0, 0xFFFF, 0, "FIRST SECOND",
     "the two quotas, 0-65535 each"},
    {S::WirelessAddress, "wireless-address", "SetWuXianAddress", K::Number, 0, 0xFFFF, 0, "N",
     "wireless address, 0-65535"},
    {S::CardSectors, "card-sectors", "SetTerminalCardSector", K::Sectors, 0, 39, 5, "S1,...,S5",
     "the five card sectors, 0-39 each"},
    {S::Font, "font", "DownLoadFont", K::Hex, 0, 0, 258, "HEX|@FILE", "a font block, 258 bytes"},
    {S::Sn, "sn", "SetTerminalSN", K::Text, 1, 0, 8, "TEXT", "serial number, 1-8 characters"},
    {S::TimeSegments, "time-segments", "SetCardTimeSegment", K::Hex, 0, 0, 33, "HEX|@FILE",
     "card time segments, 33 bytes"},
    {S::BeepTimes, "beep-times", "SetBeepTime", K::Hex, 0, 0, 60, "HEX|@FILE",
     "beeper times, 60 bytes"},
    {S::AccessValidTime, "access-valid-time", "SetAccessValidTime", K::Hex, 0, 0, 5, "HEX",
     "access validity, 5 bytes"},
    {S::SuperPassword, "super-password", "SetSuperPassword", K::SecretHex, 0, 0, 8, "",
     "8 bytes: 16 hex digits, secret file"},
    {S::LcdTitle, "lcd-title", "SetLCDTitle", K::Text, 0, 0, 16, "TEXT",
     "display title, 0-16 bytes of text"},
};

// Strips whitespace at both ends; used on the PIN secret file's text, where a trailing line end
// would make ParseInt fail, since every byte must belong to the number.
std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// Hex bytes as people write them, in a file too: whitespace of any kind
// (line ends included) between the digits.
bool HexBytes(std::string text, std::vector<uint8_t>& out) {
    // ParseHex skips only spaces, colons and dashes, so tabs and line ends become spaces first; a
    // value spread over several lines then reads as one run of bytes.
    for (char& c : text)
        if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
    return ParseHex(text, out);
}

std::string RangeText(int64_t low, int64_t high) {
    return std::to_string(low) + "-" + std::to_string(high);
}

std::string Shown(const std::vector<uint8_t>& bytes) {
    // Up to 64 bytes print as hex (128 digits); a larger block shows only its size, so a 255-byte
    // auth-groups value shows as "255 bytes".
    return bytes.size() <= 64 ? ToHex(bytes.data(), bytes.size())
                              : std::to_string(bytes.size()) + " bytes";
}

// Splits text at sep; empty parts stay (and fail their parse).
std::vector<std::string> Split(const std::string& text, char sep) {
    // Starts with one empty part, so text without sep gives one part and empty text gives one
    // empty part; "1,,3" gives three parts, the middle one empty.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

std::span<const SettingSpec> Settings() {
    // The whole table in row order, which is also the order SettingsUsage prints.
    return kSettings;
}

const SettingSpec* FindSetting(const std::string& name) {
    // Linear search by exact, case-sensitive name; nullptr when no row matches.
    for (const SettingSpec& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

size_t ValueWords(const SettingSpec& spec) {
    // SecretHex takes its whole value from the secret file, so no words follow its name; PinSecret
    // falls to the default, one word (the id), and gets the password from the file.
    switch (spec.kind) {
    case K::SecretHex:
        return 0;
    case K::TwoNumbers:
        return 2;
    case K::Ipv4Three:
        return 3;
    default:
        return 1;
    }
}

bool TakesSecret(const SettingSpec& spec) {
    return spec.kind == K::SecretHex || spec.kind == K::PinSecret;
}

std::string SettingsUsage() {
    std::string text;
    for (const SettingSpec& s : kSettings) {
        char line[160];
        // The name alone when the row gives no value form (the SecretHex rows), otherwise the name
        // and the form, such as "address N".
        const std::string head = std::string(s.name) + (*s.value ? " " : "") + s.value;
        // Columns are 26 and 45 characters wide; snprintf cuts short any line longer than the
        // 160-byte buffer.
        std::snprintf(line, sizeof line, "  %-26s %-45s %s\n", head.c_str(), s.help, s.exportName);
        text += line;
    }
    return text;
}

bool ParseIpv4(const std::string& text, uint8_t out[4]) {
    // Exactly four parts: "1.2.3" and "1.2.3.4.5" fail here, and the empty part of "1..3.4" fails
    // below.
    const std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        const std::string& p = parts[i];
        // A lone 0 is allowed but 01 is not; at most three digits keeps v within 999 before the
        // 255 check, and signs or spaces fail the digit test.
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

std::optional<SettingValue> ParseSetting(const SettingSpec& spec,
                                         const std::vector<std::string>& words,
                                         const std::string& secret, std::string& error) {
    const std::string name = spec.name;
    SettingValue v;
    v.spec = &spec;
    // Checked first so every case below can index words freely; a SecretHex setting given any word
    // fails here, with the text "no value on the command line".
    if (words.size() != ValueWords(spec)) {
        error = name + " takes " + (*spec.value ? spec.value : "no value on the command line");
        return std::nullopt;
    }
    // Range check shared by the numeric kinds; on failure the error gives the spec's range, e.g.
    // "port takes 1-65535 (a whole number)".
    const auto number = [&](const std::string& text, int64_t& out) {
        if (ParseInt(text, spec.low, spec.high, out)) return true;
        error = name + " takes " + RangeText(spec.low, spec.high) + " (a whole number)";
        return false;
    };
    switch (spec.kind) {
    case K::Number:
        if (!number(words[0], v.first)) return std::nullopt;
        v.shown = std::to_string(v.first);
        return v;
    case K::TwoNumbers:
        // Both numbers share [low, high]; if the first fails it sets the error and the second is
        // not read.
        if (!number(words[0], v.first) || !number(words[1], v.second)) return std::nullopt;
        v.shown = std::to_string(v.first) + " " + std::to_string(v.second);
        return v;
    case K::Hex:
    case K::Mac:
        // bytes is the exact length, so a 22- or 24-byte param fails just as bad hex does; Mac
        // reads the same way, so separators between its six bytes are skipped.
        if (!HexBytes(words[0], v.bytes) || v.bytes.size() != spec.bytes) {
            error = name + " takes " + std::to_string(spec.bytes) + " bytes in hex";
            return std::nullopt;
        }
        v.shown = Shown(v.bytes);
        return v;
    case K::Text: {
        const std::string& text = words[0];
        // For Text, low is the minimum length: 1 for sn, so an empty serial number fails, and 0
        // for lcd-title.
        const auto minimum = static_cast<size_t>(spec.low);
        bool printable = true;
        // Bytes below 0x20 and the byte 0x7F fail; bytes from 0x80 up pass, so multibyte text
        // counts by its bytes, not its characters.
        for (unsigned char c : text)
            printable = printable && c >= 0x20 && c != 0x7F;
        if (text.size() < minimum || text.size() > spec.bytes || !printable) {
            error = name + " takes " + std::to_string(minimum) + "-" + std::to_string(spec.bytes) +
                    " bytes of text without control characters";
            return std::nullopt;
        }
        // Zero-padded to the full block: sn "AB" becomes A, B and six zero bytes.
        v.bytes.assign(spec.bytes, 0);
        std::copy(text.begin(), text.end(), v.bytes.begin());
        v.shown = text;
        return v;
    }
    case K::Ipv4:
    case K::Ipv4Three:
        // Four bytes per address at offset 4*i: for ip, the address, mask and gateway land at
        // bytes 0, 4 and 8 of the 12.
        v.bytes.assign(spec.bytes, 0);
        for (size_t i = 0; i < words.size(); ++i) {
            if (!ParseIpv4(words[i], v.bytes.data() + 4 * i)) {
                error = name + " takes " + spec.value + " as dotted-decimal IPv4 (" + words[i] +
                        " is not one)";
                return std::nullopt;
            }
            v.shown += (i ? " " : "") + words[i];
        }
        return v;
    case K::Sectors: {
        // There must be exactly bytes parts, each a number in range: "1,2,3,4,5" gives five bytes,
        // while "1,2,3" and "1,,3,4,5" fail.
        const std::vector<std::string> parts = Split(words[0], ',');
        for (const std::string& p : parts) {
            int64_t sector = 0;
            if (parts.size() != spec.bytes || !ParseInt(p, spec.low, spec.high, sector)) {
                error = name + " takes " + std::to_string(spec.bytes) + " sector numbers " +
                        RangeText(spec.low, spec.high) + ", comma-separated";
                return std::nullopt;
            }
            v.bytes.push_back(static_cast<uint8_t>(sector));
        }
        v.shown = words[0];
        return v;
    }
    case K::SecretHex:
        // The value comes from the secret text only; in this branch the error and shown hold no
        // part of that text.
        if (!HexBytes(secret, v.bytes) || v.bytes.size() != spec.bytes) {
            error = name + ": the secret file must hold " + std::to_string(spec.bytes) +
                    " bytes in hex";
            return std::nullopt;
        }
        v.shown = "(set)";
        return v;
    case K::PinSecret:
        if (!number(words[0], v.first)) return std::nullopt;
        // The id comes from the command line and the password from the trimmed secret text, both
        // in the same range; the error names only the range.
        if (!ParseInt(Trim(secret), spec.low, spec.high, v.second)) {
            error = name + ": the secret file must hold the password, " +
                    RangeText(spec.low, spec.high);
            return std::nullopt;
        }
        v.shown = "id " + std::to_string(v.first) + ", password (set)";
        return v;
    }
    return std::nullopt;
}

} // namespace velk::cli
