// velk's exit statuses and usage: one run per kind of failure with the code
// it must give (each code one meaning, usage clear of the library's codes),
// the table `velk help exit-codes` prints and the documentation shows, the
// global options before or after the command, --version, and host names in
// --tcp.
#include "cli_table.h"
#include "process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

const std::string kSeeHelp = "\nvelk: see 'velk --help'\n$";

std::vector<Case> Cases() {
    return {
        // ---- one run for each kind of outcome, with its code ----
        {"Success", {{{"--port", "{port}", "sn"}, 0, "^" + kSn + "\n$"}}},
        {"PortThatDoesNotOpen",
         {{{"--port", "{dir}/no-port", "sn"}, 1, "^$", "cannot open the port: .*\\(result 1\\)"}}},
        {"ConnectionRefused",
         {{{"--tcp", "127.0.0.1:{closed}", "config", "show"},
           1,
           "^$",
           "cannot connect: .*\\(result 1\\)"}}},
        {"NoReply",
         {{{"--wait", "200", "--port", "{port}", "sn"}, 3, "^$", "no reply .*\\(result 3\\)"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
        // The terminal's status byte tells the reason a refused card command
        // carries, in place of "reply too short".
        {"NoCardOnTheReader",
         {{{"--port", "{port}", "read", "--block", "4"},
           6,
           "^$",
           "^velk: read block 4: no card on the reader \\(terminal status 1\\) \\(result 6\\)\n$"}},
         [](Simulator& s) { s.SetCardPresent(false); }},
        {"WrongKey",
         {{{"--port", "{port}", "read", "--sector", "1", "--key", "010203040506"},
           6,
           "^$",
           "^velk: read sector 1: authentication failed: .*\\(terminal status 2\\) \\(result "
           "6\\)\n$"}}},
        {"NoSuchBlock",
         {{{"--port", "{port}", "read", "--block", "64"},
           6,
           "^$",
           "no such block or sector on the card \\(terminal status 5\\) \\(result 6\\)"}}},
        {"RefusedWrite",
         {{{"--port", "{port}", "write", "--block", "0", std::string(32, '0')},
           9,
           "^$",
           "^velk: write block 0: .*\\(terminal status [1-7]\\) \\(result 9\\)\n$"}}},
        {"NotAPurse",
         {{{"--port", "{port}", "purse", "show", "--block", "6"}, 11, "^$", "\\(result 11\\)"}}},
        {"NoNextCardInTime",
         {{{"--port", "{port}", "card", "issue", "--count", "2", "--card-wait", "0"},
           73,
           "^issued card ",
           "\\(result 73\\)\n$"}}},
        // ---- usage errors: 72, the reason and one line pointing at the help ----
        {"UsageErrors",
         {{{}, 72, "^$", "^velk: no command given" + kSeeHelp},
          {{"frobnicate"}, 72, "^$", "^velk: unknown command" + kSeeHelp},
          {{"--bogus", "sn"}, 72, "^$", "^velk: unknown option --bogus" + kSeeHelp},
          {{"--address", "70000", "sn"}, 72, "^$", "^velk: --address takes 0 to 65535" + kSeeHelp},
          {{"sn", "--port"}, 72, "^$", "^velk: --port needs a value" + kSeeHelp},
          {{"--port", "{port}", "read", "--block", "300"},
           72,
           "^$",
           "^velk: bad --block 300\nvelk: see 'velk read --help'\n$"},
          {{"--json", "--port", "{port}", "led", "blink"},
           72,
           "^\\{\"result\":72,\"error\":\"say on or off\"\\}\n$",
           "^velk: say on or off\nvelk: see 'velk led --help'\n$"},
          {{"help", "colours"},
           72,
           "^$",
           "^velk: unknown help topic\nvelk: see 'velk help --help'\n$"},
          {{"help", "exit-cods"},
           72,
           "^$",
           "^velk: unknown help topic \\(did you mean exit-codes\\?\\)\nvelk: see 'velk help "
           "--help'\n$"},
          {{"--tcp", "127.0.0.1", "config", "show"},
           72,
           "^$",
           "expected HOST:PORT \\(result 72\\)"},
          {{"--tcp", "no-such-host.invalid:5000", "config", "show"},
           72,
           "^$",
           "^velk: --tcp no-such-host\\.invalid:5000: cannot resolve no-such-host\\.invalid to "
           "an IPv4 address .*\\(result 72\\)\n$"},
          {{"--tcp", "127.0.0.1:1", "sn"}, 72, "^$", "serial line only: use --port"},
          {{"sn"}, 72, "^$", "no terminal given: use --port"}}},

        // ---- the global options before or after the command ----
        {"OptionsAfterTheCommand",
         {{{"sn", "--json", "--port", "{port}"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kSn + "\"\\}\n$"},
          {{"read", "--port={port}", "--block", "4", "--address", "1", "--json"},
           0,
           "^\\{\"result\":0,\"first_block\":4,\"blocks\":\\[\"0{32}\"\\]\\}\n$"},
          // The command's own words after "--" stay its own.
          {{"--port", "{port}", "purse", "dec", "--block", "5", "--", "--json"},
           72,
           "^$",
           "AMOUNT must be"}}},
        // A host name in --tcp is resolved (IPv4).
        {"TcpHostName",
         {{{"--tcp", "localhost:{tcpport}", "--json", "list", "count"},
           0,
           "^\\{\"result\":0,.*\\}\n$"}},
         nullptr,
         nullptr,
         true},

        // ---- help and version ----
        {"VersionAndHelp",
         {{{"--version"}, 0, "^velk [0-9]+\\.[0-9]+\\.[0-9]+\nlibrary Velk100\\.[0-9.]+\n$"},
          {{"--help"},
           0,
           "^usage: velk .*options \\(before or after the command\\):.*commands:\n.*  watch "
           ".*  batch .*exit status \\(velk help exit-codes\\):\n    0  success\n.*   72  usage"},
          {{"help", "exit-codes"}, 0, "^exit status \\(velk help exit-codes\\):\n    0  success\n"},
          // velk help COMMAND is the command's --help; the topics behind velk(1)'s sections.
          {{"help", "sn"}, 0, "^usage: velk sn\nReads the 6-byte serial number"},
          {{"--json", "help", "read"}, 0, "^\\{\"result\":0,\"help\":\"usage: velk read "},
          {{"help", "help"}, 0, "^usage: velk help \\[COMMAND [|] exit-codes"},
          {{"help", "environment"}, 0, "^environment:\n  VELK_PORT .*  VELK100_SETTINGS "},
          {{"help", "files"}, 0, "^files:\n  FILE\\.csv "},
          {{"help", "examples"}, 0, "^examples:\n  velk --port /dev/ttyUSB0 sn\n"},
          // Each command's help names every option with its default.
          {{"read", "--help"},
           0,
           "--block N.*--sector N.*--key HEX .*\\(default FFFFFFFFFFFF.*--key-type T .*key A "
           "\\(default\\)"},
          {{"watch", "--help"},
           0,
           "--count N .*\\(default: no limit\\).*--interval MS .*default 200"},
          {{"batch", "--help"}, 0, "--stop-on-error .*\\(default: go on"}}},
    };
}

VELK_CLI_TABLE(VelkExitCodes, Cases());

// The exit-code table: one meaning per code, velk's own codes clear of the
// library's (0-11), the documentation shows exactly the table velk prints,
// and --json prints one object holding that very table.
TEST(VelkExitCodeTable, CodesAreUniqueAndTheDocumentationShowsTheSameTable) {
    const auto run = velk::test::RunProcess({ToolPath(), "help", "exit-codes"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::vector<std::string>& json :
         {std::vector<std::string>{ToolPath(), "help", "exit-codes", "--json"},
          std::vector<std::string>{ToolPath(), "--json", "help", "exit-codes"}}) {
        const auto object = velk::test::RunProcess(json);
        EXPECT_EQ(object.status, 0) << object.err;
        // The table as a JSON string: its line ends escaped, nothing else to escape.
        std::string text;
        for (const char c : run.out)
            text += c == '\n' ? std::string("\\u000a") : std::string(1, c);
        EXPECT_EQ(object.out, "{\"result\":0,\"help\":\"" + text + "\"}\n");
    }
    std::istringstream lines(run.out);
    std::string line;
    std::set<int> codes;
    while (std::getline(lines, line)) {
        int code = -1;
        if (std::sscanf(line.c_str(), " %d ", &code) != 1 || line.rfind("       ", 0) == 0)
            continue;
        EXPECT_TRUE(codes.insert(code).second) << "code " << code << " twice";
        EXPECT_TRUE(code <= 11 || code >= 64) << code;
        EXPECT_LT(code, 126) << code; // shells keep 126 and up for themselves
    }
    EXPECT_TRUE(codes.count(72) && codes.count(1) && codes.count(80)) << run.out;

    std::ifstream doc(VELK_DOC_PATH);
    std::stringstream text;
    text << doc.rdbuf();
    const std::string docs = text.str();
    const std::string begin = "<!-- velk help exit-codes -->\n```\n";
    const size_t at = docs.find(begin);
    ASSERT_NE(at, std::string::npos) << VELK_DOC_PATH << " has no exit-code table";
    const size_t end = docs.find("```\n", at + begin.size());
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(docs.substr(at + begin.size(), end - at - begin.size()), run.out)
        << "docs/velk.md: paste the output of velk help exit-codes";
}

} // namespace
