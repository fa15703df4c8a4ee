// The velk tool as a user runs it: a table of invocations against the terminal
// simulator on a pseudo-terminal, each checked for exit status, standard
// output and standard error (and, where it matters, the terminal's state).
#include "cli_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

// Builds the whole table afresh on each call. Each entry gives a case name, then its invocations
// in order: the arguments, the expected exit status, a pattern for standard output and, where
// given, one for standard error. An entry may add a step that sets up the simulator before it runs
// and a check on the terminal. The invocations of one entry share the terminal: WriteThenReadBlock
// reads back block 4 as written, and PurseInitAddDecShow goes from 1000, plus 250 to 1250, then
// dec by -100 to 1350.
std::vector<Case> Cases() {
    // The expected statuses follow the messages. 0 is success. 2 is a usage error or a command
    // sent over --tcp that needs the serial line. 1 is a port that cannot be opened or connected.
    // 3 is no reply within --wait, 6 a short reply or a failed read, 9 a refusal by the terminal,
    // and 11 a block that is not a purse. In ReadRangeStopsAtFirstFailure, blocks 62 and 63 print,
    // 64 fails with 6, and no line for 65 follows. The AMOUNT 2147483648 is one above the largest
    // 32-bit signed integer.
    return {
        // ---- card serial number ----
        {"Sn", {{{"--port", "{port}", "sn"}, 0, "^" + kSn + "\n$"}}},
        {"SnJson",
         {{{"--json", "--port", "{port}", "sn"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kSn + "\"\\}\n$"}}},
        {"SnWithoutCard",
         {{{"--port", "{port}", "sn"}, 6, "^$", "^velk: sn: reply too short.*\\(result 6\\)\n$"}},
         [](Simulator& s) { s.SetCardPresent(false); }},
        {"SnNoReply",
         {{{"--wait", "300", "--port", "{port}", "sn"},
           3,
           "^$",
           "no reply within the wait time \\(result 3\\)"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
        {"SnOtherAddressGetsNoReply",
         {{{"--address", "2", "--wait", "300", "--port", "{port}", "sn"},
           3,
           "^$",
           "\\(result 3\\)"}}},
        {"SnJsonFailure",
         {{{"--json", "--port", "{port}", "sn"},
           6,
           "^\\{\"result\":6,\"error\":\"sn: reply too short",
           "result 6"}},
         [](Simulator& s) { s.SetCardPresent(false); }},

        // ---- blocks and sectors ----
        {"WriteThenReadBlock",
         {{{"--port", "{port}", "write", "--block", "4", "00112233445566778899AABBCCDDEEFF"},
           0,
           "^wrote block 4\n$"},
          {{"--port", "{port}", "read", "--block", "4-5"},
           0,
           "^block 4: 00112233445566778899AABBCCDDEEFF\nblock 5: 0{32}\n$"}}},
        {"WriteThenReadSectorJson",
         {{{"--port", "{port}", "write", "--sector", "2", std::string(96, 'A')},
           0,
           "^wrote sector 2\n$"},
          {{"--json", "--port", "{port}", "read", "--sector", "2"},
           0,
           "^\\{\"result\":0,\"first_sector\":2,\"sectors\":\\[\"A{96}\"\\]\\}\n$"}}},
        {"ReadWithWrongKeyIsRefused",
         {{{"--port", "{port}", "read", "--block", "4", "--key", "11:22:33:44:55:66"},
           6,
           "^$",
           "^velk: read block 4: .*\\(result 6\\)\n$"}}},
        {"WriteWithKeyBOfTransportCardIsRefused",
         {{{"--port", "{port}", "write", "--block", "4", "--key-type", "b", std::string(32, '0')},
           9,
           "^$",
           "write block 4: the terminal refused the command \\(result 9\\)"}}},
        {"ReadRangeStopsAtFirstFailure",
         {{{"--port", "{port}", "read", "--block", "62-65"},
           6,
           "^block 62: 0{32}\nblock 63: [0-9A-F]{32}\n$",
           "read block 64: .*\\(result 6\\)"}}},
        {"ProgressBarOnATerminal",
         {{{"--port", "{port}", "read", "--sector", "0-3"},
           0,
           "reading sectors \\[#+\\.*\\] 3/4",
           "^$",
           true}}},
        {"NoProgressBarIntoAPipe",
         {{{"--port", "{port}", "read", "--sector", "0-3"},
           0,
           "^(sector [0-3]: [0-9A-F]{96}\n){4}$"}}},

        // ---- purse ----
        {"PurseInitAddDecShow",
         {{{"--port", "{port}", "purse", "init", "--block", "5", "1000"}, 0, "^1000\n$"},
          {{"--port", "{port}", "purse", "add", "--block", "5", "250"}, 0, "^1250\n$"},
          {{"--port", "{port}", "purse", "dec", "--block", "5", "-100"}, 0, "^1350\n$"},
          {{"--json", "--port", "{port}", "purse", "show", "--block", "5"},
           0,
           "^\\{\"result\":0,\"block\":5,\"value\":1350\\}\n$"}}},
        {"PurseShowOfAPlainBlock",
         {{{"--port", "{port}", "purse", "show", "--block", "6"},
           11,
           "^$",
           "^velk: block 6 \\(0{32}\\): the block is not a purse.*\\(result 11\\)\n$"}}},
        {"PurseAddToAPlainBlockIsRefused",
         {{{"--port", "{port}", "purse", "add", "--block", "6", "1"},
           9,
           "^$",
           "purse add block 6: the terminal refused"}}},

        // ---- light and beeper ----
        {"LedOn",
         {{{"--port", "{port}", "led", "on"}, 0, "^led on\n$"}},
         nullptr,
         [](Terminal& t) { return t.LedOn() && !t.BeepOn(); }},
        {"BeepOnThenOff",
         {{{"--port", "{port}", "beep", "on"}, 0, "^beep on\n$"},
          {{"--json", "--port", "{port}", "beep", "off"},
           0,
           "^\\{\"result\":0,\"beep\":\"off\"\\}\n$"}},
         nullptr,
         [](Terminal& t) { return !t.BeepOn(); }},

        // ---- ports ----
        {"PortsJson", {{{"--json", "ports"}, 0, "^\\{\"result\":0,\"ports\":\\[.*\\]\\}\n$"}}},

        // ---- card, purse, light and beeper commands need the serial line ----
        {"SerialOnlyCommandsRefuseTcp",
         {{{"--tcp", "{tcp}", "sn"}, 2, "^$", "serial line only: use --port"},
          {{"--tcp", "{tcp}", "read", "--block", "4"}, 2, "^$", "serial line only"},
          {{"--tcp", "{tcp}", "write", "--block", "4", std::string(32, '0')},
           2,
           "^$",
           "serial line only"},
          {{"--tcp", "{tcp}", "purse", "show", "--block", "4"}, 2, "^$", "serial line only"},
          {{"--json", "--tcp", "{tcp}", "led", "on"},
           2,
           "^\\{\"result\":2,\"error\":\"--tcp 127\\.0\\.0\\.1:[0-9]+: this command travels on a "
           "serial line only",
           "serial line only"}},
         nullptr,
         [](Terminal& t) { return !t.LedOn(); },
         true},

        // ---- reaching the terminal ----
        {"MissingPort",
         {{{"--port", "/dev/velk-none", "sn"},
           1,
           "^$",
           "^velk: cannot open the port: /dev/velk-none: no such device \\(result 1\\)\n$"}}},
        {"PortFromTheEnvironmentIsNeeded", {{{"sn"}, 2, "^$", "no terminal given: use --port"}}},

        // ---- usage ----
        {"Help", {{{"--help"}, 0, "^usage: velk (.*)\ncommands:\n(.*)  sn  (.*)  purse "}}},
        {"HelpOfEachCommand",
         {{{"ports", "--help"}, 0, "^usage: velk ports\n"},
          {{"sn", "-h"}, 0, "^usage: velk sn\n"},
          {{"read", "--help"}, 0, "^usage: velk read .*--key-type"},
          {{"write", "--help"}, 0, "^usage: velk write "},
          {{"purse", "--help"}, 0, "^usage: velk purse init"},
          {{"led", "--help"}, 0, "^usage: velk led on[|]off\n"},
          {{"beep", "--help"}, 0, "^usage: velk beep on[|]off\n"}}},
        {"UsageErrors",
         {{{}, 2, "^$", "^velk: no command given\nusage: velk "},
          {{"frobnicate"}, 2, "^$", "^velk: unknown command frobnicate\nusage: velk "},
          {{"--bogus", "sn"}, 2, "^$", "^velk: unknown option --bogus\nusage: velk "},
          {{"--address", "70000", "sn"}, 2, "^$", "--address takes 0 to 65535"},
          {{"--port"}, 2, "^$", "--port needs a value"},
          {{"sn", "--bogus"}, 2, "^$", "^velk: unknown option --bogus\nusage: velk sn\n"},
          {{"read"}, 2, "^$", "give --block or --sector"},
          {{"read", "--block", "256"}, 2, "^$", "bad --block 256"},
          {{"read", "--block", "4", "--key", "FFFF"}, 2, "^$", "--key takes 6 bytes"},
          {{"read", "--block", "4", "--key-type", "c"},
           2,
           "^$",
           "--key-type is a \\(0\\) or b \\(1\\)"},
          {{"write", "--block", "4", "0011"}, 2, "^$", "DATA must be 16 bytes in hex"},
          {{"purse", "init", "--block", "5"}, 2, "^$", "AMOUNT must be a 32-bit integer"},
          {{"purse", "add", "--block", "5", "2147483648"},
           2,
           "^$",
           "AMOUNT must be a 32-bit integer"},
          {{"purse", "spend", "--block", "5", "1"}, 2, "^$", "say init, add, dec or show"},
          {{"led", "blink"}, 2, "^$", "say on or off"}}},
    };
}

// Hands the table to the runner from cli_table.h under the name VelkCli, as the serve test does
// with its usage table. The {port} and {tcp} words in the arguments are not filled in within this
// file.
VELK_CLI_TABLE(VelkCli, Cases());

} // namespace
