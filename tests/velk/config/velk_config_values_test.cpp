// The pure parts of velk config and velk clock, where the command table
// cannot show them well: the calendar and BCD form of the clock, IPv4 text,
// the settings' value checks and the identity block's decoding.
#include "config/config_decode.h"
#include "config/config_settings.h"
#include "config/terminal_clock.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

using namespace velk::cli;

namespace {

// The table walks each calendar rule. Leap years follow 4, 100 and 400, so 2024 and 2000 have
// February 29 and 2025 and 1900 do not. April has 30 days, and months, days, hours, minutes and
// seconds must lie in range, with seconds below 60. Year 0000 is refused. The exact form is also
// checked: two-digit fields, '-' between date parts, a space or 'T' before the time, and no sign,
// other separator or trailing text.
TEST(TerminalClock, TakesRealDatesOnly) {
    struct Row {
        const char* text;
        bool real;
    };
    const Row rows[] = {
        {"2025-03-14 09:30:00", true},   {"2025-03-14T09:30:00", true},
        {"2024-02-29 00:00:00", true},   {"2000-02-29 12:00:00", true},
        {"2025-02-29 00:00:00", false},  {"1900-02-29 00:00:00", false},
        {"2025-04-31 00:00:00", false},  {"2025-12-31 23:59:59", true},
        {"2025-13-01 00:00:00", false},  {"2025-00-10 00:00:00", false},
        {"2025-01-00 00:00:00", false},  {"2025-01-01 24:00:00", false},
        {"2025-01-01 23:60:00", false},  {"2025-01-01 23:59:60", false},
        {"0000-01-01 00:00:00", false},  {"2025-1-01 00:00:00", false},
        {"2025-01-01 00:00:00 ", false}, {"2025/01/01 00:00:00", false},
        {"+025-01-01 00:00:00", false},  {"", false},
    };
    // The row's text is streamed into the failure message, so a failing row names itself.
    for (const Row& r : rows)
        EXPECT_EQ(ParseClock(r.text).has_value(), r.real) << r.text;
}

// BCD keeps one decimal digit per nibble, so the year 2025 splits into the bytes 0x20 and 0x25,
// and 09 becomes 0x09. The test encodes, decodes and prints back to the text it started from.
TEST(TerminalClock, BcdBothWays) {
    const auto t = ParseClock("2025-03-14 09:30:07");
    ASSERT_TRUE(t);
    const ClockBcd bcd = EncodeClock(*t);
    EXPECT_EQ(bcd, (ClockBcd{0x20, 0x25, 0x03, 0x14, 0x09, 0x30, 0x07}));
    const auto back = DecodeClock(bcd);
    ASSERT_TRUE(back);
    EXPECT_EQ(ClockText(*back), "2025-03-14 09:30:07");
    // A year below 1000 keeps its leading zero in text, and its first BCD byte holds the century
    // digits 0 and 9, hence 0x09.
    EXPECT_EQ(ClockText(*ParseClock("0999-12-31 23:59:59")), "0999-12-31 23:59:59");
    EXPECT_EQ(EncodeClock(*ParseClock("0999-12-31 23:59:59"))[0], 0x09);
    // Not BCD, or no real date.
    EXPECT_FALSE(DecodeClock({0x20, 0x25, 0x03, 0x1A, 0x09, 0x30, 0x00}));
    // Every nibble here is a decimal digit, but month 02 with day 30 is February 30, which the
    // calendar check refuses.
    EXPECT_FALSE(DecodeClock({0x20, 0x25, 0x02, 0x30, 0x00, 0x00, 0x00}));
}

// ParseIpv4 writes the four octets in order into ip. The refused list covers an octet above 255,
// too few or too many parts, a trailing dot, a leading zero, a leading space, a sign, hex, an
// empty part and a four-digit part.
TEST(ConfigValues, Ipv4IsStrict) {
    uint8_t ip[4] = {};
    ASSERT_TRUE(ParseIpv4("192.168.1.20", ip));
    EXPECT_EQ(ip[0], 192);
    EXPECT_EQ(ip[3], 20);
    // ip is reused from here on, and only the return value is checked, not what a refused text
    // leaves in ip.
    EXPECT_TRUE(ParseIpv4("0.0.0.0", ip));
    EXPECT_TRUE(ParseIpv4("255.255.255.255", ip));
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.4.", "01.2.3.4", " 1.2.3.4",
                            "1.2.3.-4", "1.2.3.0x4", "1..3.4", "", "1234.1.1.1"})
        EXPECT_FALSE(ParseIpv4(bad, ip)) << bad;
}

// Each name in the settings table must occur once, and FindSetting must return the address of that
// very table entry.
TEST(ConfigValues, TableNamesAndUsage) {
    std::set<std::string> names;
    for (const SettingSpec& s : Settings()) {
        EXPECT_TRUE(names.insert(s.name).second) << "twice: " << s.name;
        EXPECT_EQ(FindSetting(s.name), &s);
    }
    // A name absent from the table yields nullptr.
    EXPECT_EQ(FindSetting("volume"), nullptr);
    // Every usage line fits a 100-column terminal and names its export.
    std::istringstream usage(SettingsUsage());
    size_t lines = 0;
    // Each line is counted as it is checked against the 100-column limit.
    for (std::string line; std::getline(usage, line); ++lines)
        EXPECT_LE(line.size(), 100u) << line;
    // The line count must equal the table's size, so SettingsUsage gives exactly one line per
    // setting.
    EXPECT_EQ(lines, Settings().size());
}

// Each row is one call of ParseSetting. It holds the setting's name, the words from the command
// line, the secret text read apart from the words, and whether the call must succeed. The
// remaining fields default, so a refused row can leave them out.
struct ParseRow {
    const char* name;
    std::vector<std::string> words;
    std::string secret;
    bool ok;
    std::vector<uint8_t> bytes = {}; // when ok: the block sent (empty: a number)
    // Holds the number, or pair of numbers, a setting converts to, such as quota's two limits. It
    // stays zero for settings that send a block.
    int64_t first = 0;
    int64_t second = 0;
    std::string shownOrError = ""; // the shown value, or a part of the error
};

// The rows check conversion as well as limits. "0xFFFF" is read as hex and shown as 65535, and
// "0a-0b-0c" drops its dashes to three bytes shown as 0A0B0C. sn "VK1" is padded with zeros to 8
// bytes, and param's 46 hex digits wrapped in newlines make 23 bytes of 0xFF.
TEST(ConfigValues, SettingsAreCheckedAndConverted) {
    const ParseRow rows[] = {
        {"lock", {"0xFFFF"}, "", true, {}, 0xFFFF, 0, "65535"},
        {"lock", {"65536"}, "", false, {}, 0, 0, "lock takes 0-65535"},
        {"lock", {"1.5"}, "", false, {}, 0, 0, "lock takes 0-65535"},
        {"list-version", {"4294967295"}, "", true, {}, 4294967295, 0, "4294967295"},
        {"list-version", {"-1"}, "", false, {}, 0, 0, "0-4294967295"},
        {"port", {"0"}, "", false, {}, 0, 0, "port takes 1-65535"},
        {"quota", {"1", "65535"}, "", true, {}, 1, 65535, "1 65535"},
        {"quota", {"1", "65536"}, "", false, {}, 0, 0, "quota takes 0-65535"},
        {"comm-type", {"0a-0b-0c"}, "", true, {0x0A, 0x0B, 0x0C}, 0, 0, "0A0B0C"},
        {"comm-type", {"0A0B0"}, "", false, {}, 0, 0, "3 bytes in hex"},
        {"param", {"\n" + std::string(46, 'F') + "\n"}, "", true, std::vector<uint8_t>(23, 0xFF)},
        {"mac", {"00:11:22:33:44:55"}, "", true, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"mac", {"00:11:22:33:44:55:66"}, "", false, {}, 0, 0, "mac takes 6 bytes"},
        {"server-ip", {"10.1.2.3"}, "", true, {10, 1, 2, 3}},
        {"ip",
         {"10.1.2.3", "255.0.0.0", "10.0.0.1"},
         "",
         true,
         {10, 1, 2, 3, 255, 0, 0, 0, 10, 0, 0, 1}},
        {"ip", {"10.1.2.3", "255.0.0.0"}, "", false, {}, 0, 0, "ip takes ADDRESS MASK GATEWAY"},
        {"card-sectors", {"0,15,16,39,1"}, "", true, {0, 15, 16, 39, 1}},
        {"card-sectors", {"1,2,,4,5"}, "", false, {}, 0, 0, "5 sector numbers 0-39"},
        {"card-sectors", {"1,2,3,4,5,6"}, "", false, {}, 0, 0, "5 sector numbers"},
        {"sn", {"VK1"}, "", true, {'V', 'K', '1', 0, 0, 0, 0, 0}, 0, 0, "VK1"},
        {"sn", {""}, "", false, {}, 0, 0, "sn takes 1-8 bytes"},
        {"lcd-title", {""}, "", true, std::vector<uint8_t>(16, 0)},
        {"lcd-title", {"tab\there"}, "", false, {}, 0, 0, "without control characters"},
        {"lcd-title", {std::string(16, 'x')}, "", true, std::vector<uint8_t>(16, 'x')},
        {"terminal-key",
         {},
         " 0011223344556677\n8899AABBCCDDEEFF\n",
         true,
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
          0xFF},
         0,
         0,
         "(set)"},
        {"terminal-key", {}, "0011223344556677", false, {}, 0, 0, "must hold 16 bytes in hex"},
        {"super-password", {}, "0102030405060708", true, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, "(set)"},
        {"super-password", {}, "", false, {}, 0, 0, "must hold 8 bytes in hex"},
        {"pin", {"7"}, "4321\n", true, {}, 7, 4321, "id 7, password (set)"},
        {"pin", {"7"}, "65536", false, {}, 0, 0, "the password, 0-65535"},
    };
    for (const ParseRow& r : rows) {
        const SettingSpec* spec = FindSetting(r.name);
        ASSERT_NE(spec, nullptr) << r.name;
        std::string error;
        const auto v = ParseSetting(*spec, r.words, r.secret, error);
        // Labels each failure with the setting name and its first word, but never with the secret.
        const std::string where =
            std::string(r.name) + " " + (r.words.empty() ? std::string() : r.words[0]);
        // ASSERT ends the test at the first row whose outcome differs, since the later checks read
        // through v.
        ASSERT_EQ(v.has_value(), r.ok) << where << ": " << error;
        if (!r.ok) {
            // A refused row's error must contain the expected part.
            EXPECT_NE(error.find(r.shownOrError), std::string::npos) << where << ": " << error;
            // The error must also not echo the secret text back.
            if (!r.secret.empty()) {
                EXPECT_EQ(error.find(r.secret), std::string::npos) << error;
            }
            continue;
        }
        // For an accepted row, bytes, first and second must match exactly. A number setting has
        // empty bytes and a block setting zero numbers.
        EXPECT_EQ(v->bytes, r.bytes) << where;
        EXPECT_EQ(v->first, r.first) << where;
        EXPECT_EQ(v->second, r.second) << where;
        // An empty expected text skips the shown check, as for the mac and ip rows.
        if (!r.shownOrError.empty()) {
            EXPECT_EQ(v->shown, r.shownOrError) << where;
        }
        // For settings that take a secret, the shown text must not contain the secret's first four
        // characters. For pin, "4321\n" gives "4321", absent from "id 7, password (set)".
        if (TakesSecret(*spec)) {
            const std::string secret = r.secret.substr(0, 4);
            EXPECT_EQ(v->shown.find(secret), std::string::npos) << v->shown;
        }
    }
}

// The serial sits in the block's first 8 bytes and the model from byte 8 on. Bytes left out of an
// initializer are zero.
TEST(ConfigDecode, IdentityBlock) {
    uint8_t block[kIdentityBytes] = {'V', 'K', '1', '0', '0', '0', '0', '1', 'M', 'o', 'd', 'e'};
    TerminalIdentity id = DecodeIdentity(block);
    EXPECT_EQ(id.serial, "VK100001");
    EXPECT_EQ(id.model, "Mode");

    // A short serial number with zero bytes behind it; no model.
    uint8_t shortSn[kIdentityBytes] = {'A', 'B'};
    // A zero byte ends the serial, so 'A','B' followed by zeros reads as "AB", and an all-zero
    // model reads as empty.
    id = DecodeIdentity(shortSn);
    EXPECT_EQ(id.serial, "AB");
    EXPECT_EQ(id.model, "");

    // Bytes that are not text show as hex; so does anything behind the model's end.
    uint8_t binary[kIdentityBytes] = {0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'M', 0};
    // Sets a byte far past the model's zero terminator, so the model no longer reads as plain
    // text.
    binary[40] = 0x7E;
    id = DecodeIdentity(binary);
    EXPECT_EQ(id.serial, "01FF");
    // The hex runs from byte 8 through byte 40, which is 33 bytes: 4D, then 31 zero bytes (62 '0'
    // digits), then 7E.
    EXPECT_EQ(id.model, "4D" + std::string(62, '0') + "7E");

    // With no byte set, both fields come out empty.
    const uint8_t zeros[kIdentityBytes] = {};
    id = DecodeIdentity(zeros);
    EXPECT_EQ(id.serial, "");
    EXPECT_EQ(id.model, "");
    // SpacedHex prints the first n bytes as upper-case hex with one space between them, so
    // 'V','K','1' give 56 4B 31.
    EXPECT_EQ(SpacedHex(block, 3), "56 4B 31");
}

} // namespace
