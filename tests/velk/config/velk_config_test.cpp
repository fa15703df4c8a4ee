// velk config and velk clock as a user runs them: a table of invocations
// against the terminal simulator on a pseudo-terminal and over TCP, each
// checked for exit status, standard output and standard error, and the
// terminal's settings afterwards.
#include "cli_table.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;
using velk::termsim::TerminalSettings;
using namespace velk::test::cli;

namespace {

// True only when want has exactly N bytes and every byte matches, so a wrong count in the table
// fails instead of comparing a prefix; for a 2-byte field, Holds against {5} is false.
template <size_t N> bool Holds(const std::array<uint8_t, N>& field, std::vector<uint8_t> want) {
    return want.size() == N && std::memcmp(field.data(), want.data(), N) == 0;
}

// The terminal's settings as they were before anything was sent.
bool Untouched(Terminal& t) {
    // Compares with a default-constructed TerminalSettings, so it relies on the simulator starting
    // a terminal with default settings. Only the fields listed are compared; ip, mac and the other
    // fields are not.
    const TerminalSettings fresh;
    const TerminalSettings& s = t.Settings();
    return s.lock == fresh.lock && s.recordMode == fresh.recordMode && s.keys == fresh.keys &&
           s.pinIdAndPd == fresh.pinIdAndPd && s.superPassword == fresh.superPassword &&
           s.clock == fresh.clock && s.beepTimes == fresh.beepTimes && s.factory == fresh.factory;
}

// Returns an empty string when times is zero or less; the tables use it to write input of an exact
// size, e.g. Repeat("0F", 33) is 66 hex digits, or 33 bytes.
std::string Repeat(const std::string& text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += text;
    return s;
}

// Forces a status in the simulator's replies, so each case that uses it sees the tool's refusal
// path and expects the exit status and message that case lists.
void Refuse(Simulator& s) {
    s.SetFaults({.forcedStatus = 1});
}
// Turns the simulator's replies off, so the tool waits out its --wait time (300 ms in these cases)
// and reports that no reply came.
void Silent(Simulator& s) {
    s.SetFaults({.silent = true});
}

// Anchored at both ends, so an extra or missing line of show output fails; ShowOnSerial and
// ShowOverTcp share it, so both links must print the same text.
const std::string kShown = "^parameter block     01 00 03 05 00 0A 00 1E 00 01 02 03 04 05 00 00 "
                           "00 00 00 00 00 00 01\n"
                           "serial number       VK100001\n"
                           "model               Velk100 simulated terminal\n"
                           "communication test  56 45 4C 4B 01 00 00 00\n$";
// 32 hex digits, or 16 bytes; SetTerminalKeyFromFile expects exactly these bytes in keys, and
// SecretsNeverFromTheCommandLine passes the same text as an argument to check that it is refused.
const std::string kKey = "00112233445566778899AABBCCDDEEFF";
// Starts with a newline so it must follow the preceding error message directly, and ends with $ so
// nothing may come after the hint.
const std::string kUsageHead = "\nvelk: see 'velk config --help'\n$";

// Each aggregate fills the Case fields in order (name, steps, setup, after, tcp, files, check), so
// a nullptr is needed to reach a later field such as tcp; within a Step, status is followed by out
// and then err.
std::vector<Case> Cases() {
    return {
        // ---- show ----
        {"ShowOnSerial", {{{"--port", "{port}", "config", "show"}, 0, kShown}}},
        {"ShowOverTcp",
         {{{"--tcp", "{tcp}", "config", "show"}, 0, kShown}},
         nullptr,
         nullptr,
         true},
        {"ShowJson",
         {{{"--json", "--port", "{port}", "config", "show"},
           0,
           "^\\{\"result\":0,\"param\":\"01000305000A001E000102030405000000000000000001\","
           "\"serial_number\":\"VK100001\",\"model\":\"Velk100 simulated terminal\","
           "\"identity\":\"564B313030303031(56656C6B3130302073696D756C61746564207465726D696E"
           "616C)(00){30}\",\"comm_test\":\"56454C4B01000000\"\\}\n$"}}},
        {"ShowReadsBackWhatWasSet",
         {{{"--port", "{port}", "config", "set", "sn", "AB12", "param",
            "FF" + std::string(44, '0')},
           0,
           "^sn = AB12\nparam = FF0{44}\n$"},
          {{"--port", "{port}", "config", "show"},
           0,
           "^parameter block     FF( 00){22}\nserial number       AB12\n"}}},
        // A refusal is a status byte alone: too short for the parameter block's reply.
        {"ShowRefused",
         {{{"--port", "{port}", "config", "show"},
           6,
           "^$",
           "^velk: read the parameter block: reply too short .*\\(result 6\\)\n$"}},
         Refuse},
        {"ShowNoReplyOverTcp",
         {{{"--json", "--wait", "300", "--tcp", "{tcp}", "config", "show"},
           4,
           "^\\{\"result\":4,\"error\":\"read the parameter block: ",
           "\\(result 4\\)"}},
         Silent,
         nullptr,
         true},

        // ---- set ----
        {"SetSeveralOnSerial",
         {{{"--port",
            "{port}",
            "config",
            "set",
            "record-mode",
            "5",
            "lock",
            "0x0102",
            "ip",
            "192.168.1.20",
            "255.255.255.0",
            "192.168.1.1",
            "mac",
            "00:11:22:33:44:55",
            "lcd-title",
            "Front door",
            "card-sectors",
            "6,7,8,9,10",
            "list-version",
            "4294967295",
            "flag",
            "0xBEEF",
            "app-type",
            "255"},
           0,
           "^record-mode = 5\nlock = 258\nip = 192.168.1.20 255.255.255.0 192.168.1.1\n"
           "mac = 001122334455\nlcd-title = Front door\ncard-sectors = 6,7,8,9,10\n"
           "list-version = 4294967295\nflag = 48879\napp-type = 255\n$"}},
         nullptr,
         [](Terminal& t) {
             // Multi-byte numbers are stored low byte first: lock 0x0102 (printed as 258) is
             // {0x02, 0x01}, flag 0xBEEF (48879) is {0xEF, 0xBE}, and list-version 4294967295 sets
             // all four bytes to 0xFF; lcd-title is padded with zeros to 16 bytes.
             const TerminalSettings& s = t.Settings();
             return Holds(s.recordMode, {5, 0}) && Holds(s.lock, {0x02, 0x01}) &&
                    Holds(s.ip, {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1}) &&
                    Holds(s.mac, {0, 0x11, 0x22, 0x33, 0x44, 0x55}) &&
                    Holds(s.lcdTitle,
                          {'F', 'r', 'o', 'n', 't', ' ', 'd', 'o', 'o', 'r', 0, 0, 0, 0, 0, 0}) &&
                    Holds(s.cardSectors, {6, 7, 8, 9, 10}) &&
                    Holds(s.listVersion, {0xFF, 0xFF, 0xFF, 0xFF}) && Holds(s.flag, {0xEF, 0xBE}) &&
                    Holds(s.appType, {0xFF});
         }},
        {"SetOverTcpJsonAddressLast",
         {{{"--json",
            "--tcp",
            "{tcp}",
            "config",
            "set",
            "address",
            "7",
            "server-ip",
            "10.0.0.2",
            "server-port",
            "9000",
            "port",
            "5000",
            "quota",
            "10",
            "20",
            "access-mode",
            "3",
            "wireless-address",
            "0x1234",
            "response-time",
            "65535",
            "card-interval",
            "0",
            "card-over-time",
            "30",
            "comm-type",
            "01 02 03",
            "access-valid-time",
            "0102030405"},
           0,
           "^\\{\"result\":0,\"server-ip\":\"10\\.0\\.0\\.2\",\"server-port\":9000,"
           "\"port\":5000,\"quota\":\"10 20\",\"access-mode\":3,\"wireless-address\":4660,"
           "\"response-time\":65535,\"card-interval\":0,\"card-over-time\":30,"
           "\"comm-type\":\"010203\",\"access-valid-time\":\"0102030405\",\"address\":7\\}\n$"}},
         nullptr,
         [](Terminal& t) {
             const TerminalSettings& s = t.Settings();
             // The address is given first on the command line but printed last in the JSON, and it
             // is still expected in lineAddress. Ports are stored low byte first too: 9000 is
             // 0x2328, stored {0x28, 0x23}; 5000 is 0x1388, stored {0x88, 0x13}; wireless-address
             // 0x1234 is {0x34, 0x12}. Each of quota's two numbers takes two bytes.
             return Holds(s.lineAddress, {7, 0}) && Holds(s.serverIp, {10, 0, 0, 2}) &&
                    Holds(s.serverPort, {0x28, 0x23}) && Holds(s.terminalPort, {0x88, 0x13}) &&
                    Holds(s.quota, {10, 0, 20, 0}) && Holds(s.accessMode, {3}) &&
                    Holds(s.wirelessAddress, {0x34, 0x12}) && Holds(s.responseTime, {0xFF, 0xFF}) &&
                    Holds(s.cardOverTime, {30, 0}) && Holds(s.commType, {1, 2, 3}) &&
                    Holds(s.accessValidTime, {1, 2, 3, 4, 5});
         },
         true},
        {"SetBlocksFromFiles",
         {{{"--port", "{port}", "config", "set", "beep-times", "@{dir}/beep.hex", "time-segments",
            "@{dir}/segments.hex", "auth-groups", "@{dir}/groups.hex", "font", "@{dir}/font.hex"},
           0,
           "^beep-times = (A5){60}\ntime-segments = (0F){33}\nauth-groups = 255 bytes\n"
           "font = 258 bytes\n$"}},
         nullptr,
         [](Terminal& t) {
             const TerminalSettings& s = t.Settings();
             // For authGroup and font, only the first and last bytes are checked, at index 254 for
             // the 255 bytes written and at index 257 for the 258 bytes; beepTimes and
             // timeSegments are checked in full below.
             bool ok = s.authGroup[0] == 0x11 && s.authGroup[254] == 0x11 && s.font[0] == 0x22 &&
                       s.font[257] == 0x22;
             // The beep file has 6 lines of 10 bytes, 60 in all, which matches the (A5){60} the
             // tool prints.
             for (uint8_t b : s.beepTimes)
                 ok = ok && b == 0xA5;
             for (uint8_t b : s.timeSegments)
                 ok = ok && b == 0x0F;
             return ok;
         },
         false,
         [](const std::string& dir) {
             // Hex as people write it into files: spaced, on several lines, with colons.
             WriteFile(dir + "/beep.hex", Repeat("A5A5A5A5A5 A5A5A5A5A5\n", 6));
             // Plain digits with no separators, while the other files use spaces, newlines and
             // trailing colons; all four forms are expected to parse.
             WriteFile(dir + "/segments.hex", Repeat("0F", 33));
             WriteFile(dir + "/groups.hex", Repeat("11", 255));
             // Every byte is followed by a colon, including the last one.
             WriteFile(dir + "/font.hex", Repeat("22:", 258));
         }},
        {"SetStopsAtTheFirstRefusal",
         {{{"--port", "{port}", "config", "set", "lock", "5", "record-mode", "6"},
           9,
           "^$",
           "^velk: set lock \\(SetLock\\): the terminal refused the command \\(result 9\\)\n$"}},
         Refuse,
         [](Terminal& t) { return t.Settings().recordMode == TerminalSettings{}.recordMode; }},
        {"SetNoReply",
         {{{"--wait", "300", "--port", "{port}", "config", "set", "lock", "5"},
           3,
           "^$",
           "set lock \\(SetLock\\): no reply from terminal 1 within 300 ms \\(result 3\\)"}},
         Silent},
        {"SetBadValueSendsNothing",
         {{{"--port", "{port}", "config", "set", "lock", "5", "record-mode", "70000"},
           72,
           "^$",
           "^velk: record-mode takes 0-65535 \\(a whole number\\)" + kUsageHead}},
         nullptr,
         Untouched},

        // ---- secrets: from a file or standard input, never shown ----
        {"SetTerminalKeyFromFile",
         {{{"--port", "{port}", "config", "set", "terminal-key", "--secret-file", "{dir}/key"},
           0,
           "^terminal-key = \\(set\\)\n$"},
          {{"--json", "--tcp", "{tcp}", "config", "set", "super-password", "--secret-file",
            "{dir}/password"},
           0,
           "^\\{\"result\":0,\"super-password\":\"\\(set\\)\"\\}\n$"},
          {{"--port", "{port}", "config", "set", "pin", "12", "--secret-file", "{dir}/pin"},
           0,
           "^pin = id 12, password \\(set\\)\n$"}},
         nullptr,
         [](Terminal& t) {
             const TerminalSettings& s = t.Settings();
             // The key file's 32 hex digits become 16 bytes in order, and the password file's
             // spaced hex gives 8 bytes. The pin file's decimal 12345 is 0x3039, stored after the
             // id 12 as {12, 0, 0x39, 0x30}, each number low byte first.
             return Holds(s.keys, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                   0xBB, 0xCC, 0xDD, 0xEE, 0xFF}) &&
                    Holds(s.superPassword, {1, 2, 3, 4, 5, 6, 7, 8}) &&
                    Holds(s.pinIdAndPd, {12, 0, 0x39, 0x30});
         },
         true,
         [](const std::string& dir) {
             // Trailing newlines and spaced hex in these files must be accepted, because every
             // step in this case expects status 0.
             WriteFile(dir + "/key", kKey + "\n");
             WriteFile(dir + "/password", "01 02 03 04 05 06 07 08");
             WriteFile(dir + "/pin", "12345\n");
         }},
        {"SecretsNeverFromTheCommandLine",
         {{{"config", "set", "terminal-key", kKey},
           72,
           "^$",
           "^velk: terminal-key takes its secret from --secret-file FILE, never from the command "
           "line" +
               kUsageHead},
          {{"config", "set", "pin", "12", "4321"},
           72,
           "^$",
           "^velk: pin takes its secret from --secret-file FILE, never from the command line" +
               kUsageHead},
          {{"config", "set", "terminal-key"},
           72,
           "^$",
           "^velk: terminal-key is a secret: give it in a file, --secret-file FILE \\(- for "
           "standard input\\)\n"}}},
        {"BadSecretFiles",
         {{{"config", "set", "terminal-key", "--secret-file", "{dir}/short"},
           72,
           "^$",
           "^velk: terminal-key: the secret file must hold 16 bytes in hex" + kUsageHead},
          {{"config", "set", "terminal-key", "--secret-file", "{dir}/none"},
           72,
           "^$",
           "^velk: terminal-key: cannot read .*/none: No such file or directory\n"},
          {{"config", "set", "pin", "1", "--secret-file", "{dir}/short"},
           72,
           "^$",
           "^velk: pin: the secret file must hold the password, 0-65535\n"},
          {{"config", "set", "super-password", "--secret-file", "-"},
           72,
           "^$",
           "^velk: super-password: the secret file must hold 8 bytes in hex\n"},
          {{"config", "set", "terminal-key", "super-password", "--secret-file", "{dir}/short"},
           72,
           "^$",
           "^velk: one secret per run: terminal-key and super-password\n"},
          {{"config", "set", "lock", "1", "--secret-file", "{dir}/short"},
           72,
           "^$",
           "^velk: --secret-file is for terminal-key, super-password or pin\n"}},
         nullptr,
         nullptr,
         false,
         [](const std::string& dir) { WriteFile(dir + "/short", "C0FFEE99\n"); }},

        // ---- factory settings and initialisation ----
        {"FactoryOnSerial",
         {{{"--port", "{port}", "config", "factory", std::string(40, '0') + "2A"},
           0,
           "^factory settings written\n$"}},
         nullptr,
         [](Terminal& t) {
             // The argument is 40 zero digits followed by 2A, 21 bytes in all, so index 20 is the
             // last byte and must hold 0x2A while index 0 stays zero.
             return t.Settings().factory[0] == 0 && t.Settings().factory[20] == 0x2A;
         }},
        {"InitOverTcpRestoresTheSettings",
         {{{"--tcp", "{tcp}", "config", "set", "lock", "9"}, 0, "^lock = 9\n$"},
          {{"--json", "--tcp", "{tcp}", "config", "init"},
           0,
           "^\\{\"result\":0,\"init\":\"done\"\\}\n$"}},
         nullptr,
         Untouched,
         true},
        {"InitRefused",
         {{{"--port", "{port}", "config", "init"},
           9,
           "^$",
           "^velk: initialise the terminal \\(InitTerminal\\): the terminal refused"}},
         Refuse},

        // ---- clock ----
        {"ClockSyncGivenTimeOnSerial",
         {{{"--port", "{port}", "clock", "sync", "--time", "2024-02-29 23:59:58"},
           0,
           "^clock set to 2024-02-29 23:59:58\n$"}},
         nullptr,
         [](Terminal& t) {
             // The clock is stored as BCD, each pair of digits in 2024-02-29 23:59:58 becoming one
             // byte, with the year as 0x20 0x24; 2024 is a leap year, so 29 February is accepted
             // here, while UsageErrors rejects 2025-02-29.
             return Holds(t.Settings().clock, {0x20, 0x24, 0x02, 0x29, 0x23, 0x59, 0x58});
         }},
        {"ClockSyncHostTimeOverTcp",
         {{{"--json", "--tcp", "{tcp}", "clock", "sync"},
           0,
           "^\\{\"result\":0,\"time\":\"2[0-9]{3}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5]"
           "[0-9]\"\\}\n$"}},
         nullptr,
         [](Terminal& t) {
             // The host's clock, in BCD: a year from 2025 on, every byte two decimal digits.
             const auto& c = t.Settings().clock;
             bool bcd = true;
             // A byte is valid BCD when both its high and low nibble are 9 or less; 0x5A fails on
             // its low nibble.
             for (uint8_t b : c)
                 bcd = bcd && (b >> 4) <= 9 && (b & 15) <= 9;
             // The year's first byte must be at least 0x20 and, if it is exactly 0x20, the second
             // byte at least 0x25; so 2025 passes, 2024 fails, and a first byte of 0x21 passes
             // whatever follows.
             return bcd && c[0] >= 0x20 && (c[0] > 0x20 || c[1] >= 0x25);
         },
         true},
        {"ClockRefused",
         {{{"--port", "{port}", "clock", "sync", "--time", "2025-01-01 00:00:00"},
           9,
           "^$",
           "^velk: set the clock to 2025-01-01 00:00:00: the terminal refused the command "
           "\\(result 9\\)\n$"}},
         Refuse},

        // ---- usage ----
        {"Help",
         {{{"config", "--help"},
           0,
           "^usage: velk config show\n.*\n  terminal-key  .*SetTerminalKey\n"},
          {{"clock", "-h"}, 0, "^usage: velk clock sync "},
          {{"--help"}, 0, "\n  config +show or set the terminal's parameters\n"}}},
        {"UsageErrors",
         {{{"config"}, 72, "^$", "^velk: say show, set, factory or init" + kUsageHead},
          {{"config", "get"}, 72, "^$", "^velk: say show, set, factory or init\n"},
          {{"config", "show", "extra"},
           72,
           "^$",
           "^velk: unexpected argument \\(word 2 after the command\\)\n"},
          {{"config", "set"}, 72, "^$", "^velk: name a setting to set\n"},
          {{"config", "set", "volume", "3"},
           72,
           "^$",
           "^velk: unknown setting \\(word 2 after the command\\)\nvelk: see 'velk config "
           "--help'\n$"},
          // A slip of a setting's name gets the name.
          {{"config", "set", "lok", "5"},
           72,
           "^$",
           "^velk: unknown setting \\(word 2 after the command; did you mean lock\\?\\)\n"},
          // A secret in the wrong place is never repeated: its place is named instead.
          {{"config", "set", "lock", "5", "C0FFEE0011223344"},
           72,
           "^$",
           "^velk: unknown setting \\(word 4 after the command\\)\n"},
          {{"config", "show", "--key=C0FFEE0011223344"}, 72, "^$", "^velk: unknown option --key\n"},
          {{"config", "set", "lock"}, 72, "^$", "^velk: lock takes N\n"},
          {{"config", "set", "quota", "1"}, 72, "^$", "^velk: quota takes FIRST SECOND\n"},
          {{"config", "set", "lock", "1", "lock", "2"}, 72, "^$", "^velk: lock given twice\n"},
          {{"config", "set", "lock", "-1"}, 72, "^$", "^velk: lock takes 0-65535 "},
          {{"config", "set", "port", "0"}, 72, "^$", "^velk: port takes 1-65535 "},
          {{"config", "set", "access-mode", "256"}, 72, "^$", "^velk: access-mode takes 0-255 "},
          {{"config", "set", "list-version", "4294967296"},
           72,
           "^$",
           "^velk: list-version takes 0-4294967295 "},
          {{"config", "set", "ip", "10.0.0.1", "255.255.255.0", "10.0.0.256"},
           72,
           "^$",
           "^velk: ip takes ADDRESS MASK GATEWAY as dotted-decimal IPv4 \\(10\\.0\\.0\\.256 is "
           "not one\\)\n"},
          {{"config", "set", "mac", "0011223344"}, 72, "^$", "^velk: mac takes 6 bytes in hex\n"},
          {{"config", "set", "param", "00"}, 72, "^$", "^velk: param takes 23 bytes in hex\n"},
          {{"config", "set", "beep-times", "@{dir}/none"},
           72,
           "^$",
           "^velk: beep-times: cannot read .*/none: No such file or directory\n"},
          {{"config", "set", "card-sectors", "1,2,3,4"},
           72,
           "^$",
           "^velk: card-sectors takes 5 sector numbers 0-39, comma-separated\n"},
          {{"config", "set", "card-sectors", "1,2,3,4,40"}, 72, "^$", "card-sectors takes 5"},
          {{"config", "set", "sn", "VK1000001"},
           72,
           "^$",
           "^velk: sn takes 1-8 bytes of text without control characters\n"},
          {{"config", "set", "lcd-title", std::string(17, 'x')}, 72, "^$", "lcd-title takes 0-16"},
          {{"config", "factory", "00"}, 72, "^$", "^velk: factory takes 21 bytes in hex\n"},
          {{"config", "init", "now"},
           72,
           "^$",
           "^velk: unexpected argument \\(word 2 after the command\\)\n"},
          {{"clock"}, 72, "^$", "^velk: say sync\nvelk: see 'velk clock --help'\n$"},
          {{"clock", "sync", "--time", "2025-02-29 10:00:00"},
           72,
           "^$",
           "^velk: --time takes a real date and time, \"YYYY-MM-DD HH:MM:SS\"\n"},
          {{"clock", "sync", "--time", "2025-03-14 9:30:00"}, 72, "^$", "--time takes a real"},
          {{"--json", "config", "set", "lock", "x"},
           72,
           "^\\{\"result\":72,\"error\":\"lock takes 0-65535 \\(a whole number\\)\"\\}\n$",
           "lock takes"}}},
    };
}

// Registers one parameterised test per case, named by its name field, so names must be unique and
// valid GoogleTest test names.
VELK_CLI_TABLE(VelkConfig, Cases());

} // namespace
