// The velk tool as a user runs it: a table of invocations against the terminal
// simulator on a pseudo-terminal, each checked for exit status, standard
// output and standard error (and, where it matters, the terminal's state).
#include "cli_table.h"

#include "files/private_file.h"
#include "process.h"
#include "pty.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

// A late reply of the step before (400 ms after its request) must be out on the
// line before the next velk opens the port, which empties the line's input:
// otherwise it lands in the next command's wait, on a loaded machine above all.
void LetLateRepliesGo() {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

std::vector<Case> Cases() {
    return {
        // ---- card serial number ----
        {"Sn", {{{"--port", "{port}", "sn"}, 0, "^" + kSn + "\n$"}}},
        {"SnJson",
         {{{"--json", "--port", "{port}", "sn"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kSn + "\"\\}\n$"}}},
        {"SnWithoutCard",
         {{{"--port", "{port}", "sn"},
           6,
           "^$",
           "^velk: sn: no card on the reader \\(terminal status 1\\) \\(result 6\\)\n$"}},
         [](Simulator& s) { s.SetCardPresent(false); }},
        // The library's reason, never the code's general meaning (sn travels on a serial
        // line only; list count on either).
        {"SnNoReply",
         {{{"--wait", "300", "--port", "{port}", "sn"},
           3,
           "^$",
           "^velk: sn: no reply from terminal 1 within 300 ms \\(result 3\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
        {"NoReplyOverTcp",
         {{{"--wait", "300", "--tcp", "{tcp}", "list", "count"},
           4,
           "^$",
           "^velk: [^\n]*: no reply from terminal 1 at 127\\.0\\.0\\.1:[0-9]+ within 300 ms "
           "\\(result 4\\)\n$"},
          {{"--json", "--wait", "300", "--tcp", "{tcp}", "list", "count"},
           4,
           "^\\{\"result\":4,\"error\":\"[^\"]*: no reply from terminal 1 at "
           "127\\.0\\.0\\.1:[0-9]+ "
           "within 300 ms\"\\}\n$",
           "\\(result 4\\)"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); },
         nullptr,
         true},
        {"OtherReplyOverTcp",
         {{{"--wait", "300", "--tcp", "{tcp}", "list", "count"},
           4,
           "^$",
           "^velk: [^\n]*: the reply answers command 0x40, not 0x[0-9A-F]{2} \\(a late reply, or "
           "two "
           "hosts on one line\\) \\(result 4\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.replyCommand = 0x40}); },
         nullptr,
         true},
        {"SnOtherAddressGetsNoReply",
         {{{"--address", "2", "--wait", "300", "--port", "{port}", "sn"},
           3,
           "^$",
           "\\(result 3\\)"}}},
        {"SnJsonFailure",
         {{{"--json", "--port", "{port}", "sn"},
           6,
           "^\\{\"result\":6,\"error\":\"sn: no card on the reader \\(terminal status 1\\)\"\\}\n$",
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
           "^velk: read block 4: authentication failed: the card does not take this key \\(or key "
           "type\\) for the sector \\(terminal status 2\\) \\(result 6\\)\n$"}}},
        {"WriteWithKeyBOfTransportCardIsRefused",
         {{{"--port", "{port}", "write", "--block", "4", "--key-type", "b", std::string(32, '0')},
           9,
           "^$",
           "^velk: write block 4: the sector's access conditions forbid it with this key "
           "\\(terminal "
           "status 3\\) \\(result 9\\)\n$"}}},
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
          {{"--port", "{port}", "purse", "dec", "--block", "5", "100"}, 0, "^1150\n$"},
          {{"--json", "--port", "{port}", "purse", "show", "--block", "5"},
           0,
           "^\\{\"result\":0,\"block\":5,\"value\":1150\\}\n$"}}},
        // Money never wraps: the balance is read first and a result the purse
        // cannot hold is refused before anything is sent; a negative amount
        // (which would turn dec into add) is no amount at all.
        {"PurseNeverWrapsNorGoesNegative",
         {{{"--port", "{port}", "purse", "init", "--block", "5", "2147483647"},
           0,
           "^2147483647\n$"},
          {{"--port", "{port}", "purse", "add", "--block", "5", "1"},
           7,
           "^$",
           "^velk: purse add block 5: 2147483647 \\+ 1 = 2147483648 is above the purse's maximum "
           "2147483647; nothing sent \\(result 7\\)\n$"},
          {{"--port", "{port}", "purse", "init", "--block", "5", "10"}, 0, "^10\n$"},
          {{"--json", "--port", "{port}", "purse", "dec", "--block", "5", "11"},
           7,
           "^\\{\"result\":7,\"value\":10,\"error\":\"purse dec block 5: 10 - 11 = -1 is below "
           "zero",
           "below zero \\(--allow-negative allows it\\); nothing sent \\(result 7\\)\n$"},
          {{"--port", "{port}", "purse", "dec", "--block", "5", "--", "-100"},
           72,
           "^$",
           "^velk: AMOUNT must be 0 to 2147483647\n"},
          {{"--port", "{port}", "purse", "add", "--block", "5", "--", "-2147483648"},
           72,
           "^$",
           "^velk: AMOUNT must be 0 to 2147483647\n"},
          {{"--port", "{port}", "purse", "init", "--block", "5", "--", "-1"},
           72,
           "^$",
           "^velk: AMOUNT must be 0 to 2147483647\n"},
          {{"--port", "{port}", "purse", "show", "--block", "5"}, 0, "^10\n$"},
          {{"--port", "{port}", "purse", "dec", "--allow-negative", "--block", "5", "11"},
           0,
           "^-1\n$"},
          {{"--port", "{port}", "purse", "add", "--allow-negative", "--block", "5", "1"},
           72,
           "^$",
           "^velk: --allow-negative is for dec\n"}}},
        // A value command whose reply is late or lost may have been done all
        // the same: the block is read back and the exit status tells whether
        // it was, so that nobody sends it a second time blindly.
        {"PurseLateReplyIsReadBack",
         {{{"--port", "{port}", "purse", "init", "--block", "5", "100"}, 0, "^100\n$"},
          {{"--wait", "200", "--port", "{port}", "purse", "add", "--block", "5", "10"},
           64,
           "^$",
           "^velk: purse add block 5: no reply from terminal 1 within 200 ms \\(result 3\\)\nvelk: "
           "the "
           "purse holds 110 \\(was 100\\): the add was done despite the failure; do not run it "
           "again\n$",
           false,
           {},
           [](Simulator& s) {
               // the read before answers well, the add late, the read-back well
               s.SetFaults({.delayMs = 400, .afterRequests = 1, .forRequests = 1});
           }},
          {{"--json", "--wait", "200", "--port", "{port}", "purse", "dec", "--block", "5", "10"},
           64,
           "^\\{\"result\":64,\"error\":\"purse dec block 5: no reply from terminal 1 within 200 "
           "ms\",\"command_result\":3,\"before\":110,\"value\":100,\"outcome\":\"taken\"\\}\n$",
           "do not run it again",
           false,
           {},
           [](Simulator& s) {
               LetLateRepliesGo();
               s.SetFaults({.delayMs = 400, .afterRequests = 1, .forRequests = 1});
           }},
          // Nothing changed (an amount of 0): the failure is a clean one.
          {{"--wait", "200", "--port", "{port}", "purse", "add", "--block", "5", "0"},
           3,
           "^$",
           "\\(result 3\\)\nvelk: the purse holds 100, as before: the add was not done; it is "
           "safe to run it again\n$",
           false,
           {},
           [](Simulator& s) {
               LetLateRepliesGo();
               s.SetFaults({.delayMs = 400, .afterRequests = 1, .forRequests = 1});
           }},
          // The reply is lost and so is the read-back's: nobody can tell.
          {{"--wait", "200", "--port", "{port}", "purse", "add", "--block", "5", "10"},
           65,
           "^$",
           "\\(result 3\\)\nvelk: reading block 5 back failed too \\(.*\\): whether the "
           "command was done is not known; look at the purse \\(velk purse show\\) before "
           "running it again\n$",
           false,
           {},
           [](Simulator& s) {
               LetLateRepliesGo();
               s.SetFaults({.silent = true, .afterRequests = 1});
           }},
          {{"--port", "{port}", "purse", "show", "--block", "5"},
           0,
           "^110\n$",
           "^$",
           false,
           {},
           [](Simulator& s) {
               LetLateRepliesGo();
               s.ClearFaults();
           }}}},
        {"PurseShowOfAPlainBlock",
         {{{"--port", "{port}", "purse", "show", "--block", "6"},
           11,
           "^$",
           "^velk: block 6 \\(0{32}\\): the block is not a purse.*\\(result 11\\)\n$"}}},
        {"PurseAddToAPlainBlockIsRefused",
         {{{"--port", "{port}", "purse", "add", "--block", "6", "1"},
           11,
           "^$",
           "^velk: block 6 \\(0{32}\\): the block is not a purse.*\\(result 11\\)\n$"}}},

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
         {{{"--tcp", "{tcp}", "sn"}, 72, "^$", "serial line only: use --port"},
          {{"--tcp", "{tcp}", "read", "--block", "4"}, 72, "^$", "serial line only"},
          {{"--tcp", "{tcp}", "write", "--block", "4", std::string(32, '0')},
           72,
           "^$",
           "serial line only"},
          {{"--tcp", "{tcp}", "purse", "show", "--block", "4"}, 72, "^$", "serial line only"},
          {{"--json", "--tcp", "{tcp}", "led", "on"},
           72,
           "^\\{\"result\":72,\"error\":\"--tcp 127\\.0\\.0\\.1:[0-9]+: this command travels on a "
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
        {"PortFromTheEnvironmentIsNeeded", {{{"sn"}, 72, "^$", "no terminal given: use --port"}}},

        // ---- the installation settings file holds keys ----
        // Told by the commands that use its keys (paramcard, card) only, once; the
        // library's own lines about the file are left to the failure that needs them.
        {"SettingsFileReadableByOthersIsWarnedAbout",
         {{{"--port", "{port}", "sn"},
           0,
           "^" + kSn + "\n$",
           "^$",
           false,
           {"VELK100_SETTINGS={dir}/open.conf"}},
          {{"--port", "{port}", "paramcard", "clear"},
           7,
           "^$",
           "^velk: warning: the settings file .*/open\\.conf \\(VELK100_SETTINGS\\) is readable "
           "by every user; it holds keys: chmod o-r it\nvelk: paramcard clear \\(Velk100 settings "
           "file [^\n]*\\(result 7\\)\n$",
           false,
           {"VELK100_SETTINGS={dir}/open.conf"}},
          {{"--port", "{port}", "paramcard", "clear"},
           7,
           "^$",
           "^velk: paramcard clear \\(Velk100 settings file [^\n]*\\(result 7\\)\n$",
           false,
           {"VELK100_SETTINGS={dir}/private.conf"}}},
         nullptr,
         nullptr,
         false,
         [](const std::string& dir) {
             for (const auto& [name, mode] :
                  {std::pair{"/open.conf", 0644}, std::pair{"/private.conf", 0600}}) {
                 WriteFile(dir + name, "# installation settings\n");
                 chmod((dir + name).c_str(), static_cast<mode_t>(mode));
             }
         }},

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
         {{{}, 72, "^$", "^velk: no command given\nvelk: see 'velk --help'\n$"},
          // The word is never repeated (it may be a secret); a slip gets the name, each
          // hint once.
          {{"frobnicate"}, 72, "^$", "^velk: unknown command\nvelk: see 'velk --help'\n$"},
          {{"sm"},
           72,
           "^$",
           "^velk: unknown command \\(did you mean sn\\?\\)\nvelk: see 'velk --help'\n$"},
          {{"--prot", "/dev/null", "sn"},
           72,
           "^$",
           "^velk: unknown option --prot \\(did you mean --port\\?\\)\nvelk: see 'velk --help'\n$"},
          {{"sn", "--jsn"},
           72,
           "^$",
           "^velk: unknown option --jsn \\(did you mean --json\\?\\)\nvelk: see 'velk sn "
           "--help'\n$"},
          {{"read", "--blok", "4"},
           72,
           "^$",
           "^velk: unknown option --blok \\(did you mean --block\\?\\)\nvelk: see 'velk read "
           "--help'\n$"},
          {{"--bogus", "sn"},
           72,
           "^$",
           "^velk: unknown option --bogus\nvelk: see 'velk --help'\n$"},
          {{"--address", "70000", "sn"}, 72, "^$", "--address takes 0 to 65535"},
          {{"--port"}, 72, "^$", "--port needs a value"},
          {{"sn", "--bogus"},
           72,
           "^$",
           "^velk: unknown option --bogus\nvelk: see 'velk sn --help'\n$"},
          {{"read"}, 72, "^$", "give --block or --sector"},
          {{"read", "--block", "256"}, 72, "^$", "bad --block 256"},
          {{"read", "--block", "4", "--key", "FFFF"}, 72, "^$", "--key takes 6 bytes"},
          {{"read", "--block", "4", "--key-type", "c"},
           72,
           "^$",
           "--key-type is a \\(0\\) or b \\(1\\)"},
          {{"write", "--block", "4", "0011"}, 72, "^$", "DATA must be 16 bytes in hex"},
          {{"purse", "init", "--block", "5"}, 72, "^$", "AMOUNT must be 0 to 2147483647"},
          {{"purse", "add", "--block", "5", "2147483648"},
           72,
           "^$",
           "AMOUNT must be 0 to 2147483647"},
          {{"purse", "spend", "--block", "5", "1"}, 72, "^$", "say init, add, dec or show"},
          {{"led", "blink"}, 72, "^$", "say on or off"}}},
    };
}

VELK_CLI_TABLE(VelkCli, Cases());

// Output that cannot be written is told with its cause and a code of its own:
// a file-size limit (the tool used to die of SIGXFSZ without a word) and a
// full disk (it used to exit with the usage code), for the report and for
// raw bytes alike. Through a shell: it sets the limit and the redirection.
TEST(VelkOutput, FileSizeLimitAndFullDiskAreTold) {
    char dir[] = "/tmp/velk-out-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/out";
    const struct {
        const char* name;
        std::string script; // $0 is velk, $1 the output file
        int status;
        std::string err;
    } runs[] = {
        {"report over the size limit", "ulimit -f 0; exec \"$0\" crypt enc --hex 00 > \"$1\"", 67,
         "^velk: writing to standard output: file too large: the file-size limit \\(ulimit -f\\) "
         "was reached \\(result 67\\)\n$"},
        {"raw bytes over the size limit",
         "ulimit -f 0; exec \"$0\" crypt enc --raw --hex 00 > \"$1\"", 67,
         "^velk: writing the result to standard output: file too large.*\\(result 67\\)\n$"},
        {"report to a full disk", "exec \"$0\" crypt enc --hex 00 > /dev/full", 68,
         "^velk: writing to standard output: no space left on the device \\(result 68\\)\n$"},
        {"raw bytes to a full disk", "exec \"$0\" crypt enc --raw --hex 00 > /dev/full", 68,
         "^velk: writing the result to standard output: no space left on the device \\(result "
         "68\\)\n$"},
    };
    for (const auto& r : runs) {
        velk::test::ProcessOptions options;
        options.env = {"VELK_DES_KEY=0123456789ABCDEF"};
        options.unset = {"VELK_PORT"};
        const auto result =
            velk::test::RunProcess({"/bin/sh", "-c", r.script, ToolPath(), file}, options);
        EXPECT_EQ(result.status, r.status) << r.name << "\n" << result.err;
        EXPECT_TRUE(Search(result.err, r.err)) << r.name << "\n" << result.err;
    }
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// A port the system refuses to open names the device's group: the one to join,
// or, when that group may not both read and write it, the administrator to ask.
// velk runs as nobody (setpriv) on a pseudo-terminal given to group dialout.
TEST(VelkPortAccess, APermissionErrorNamesTheDevicesGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "running velk as another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
    velk::test::Pty line;
    const std::string path = line.DevicePath();
    ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
    const struct {
        mode_t mode;
        std::string hint;
    } cases[] = {
        {0660, path + " belongs to group dialout: add the user to it \\(sudo usermod -aG dialout "
                      "USER\\), then log in again"},
        {0620, path + " belongs to group dialout, which may not both read and write it: ask the "
                      "administrator for access"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const auto run =
            velk::test::RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                    "--clear-groups", ToolPath(), "--port", path, "sn"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Search(run.err, "^velk: cannot open the port: " + path +
                                        ": permission denied \\(result 1\\)\nvelk: " + c.hint +
                                        "\n$"))
            << run.err;
    }
}

// Files holding card numbers are made for their owner only, whatever the umask.
TEST(VelkPrivateFile, IsCreatedForItsOwnerOnly) {
    char dir[] = "/tmp/velk-private-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/cards.csv";
    const mode_t old = umask(0);
    const int fd = velk::cli::CreatePrivateFile(path, O_EXCL | O_APPEND);
    umask(old);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "1\n", 2), 2);
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LT(velk::cli::CreatePrivateFile(path, O_EXCL), 0) << "O_EXCL is kept";
    std::filesystem::remove_all(dir);
}

} // namespace
