// velk fleet against a fleet of simulated terminals on real loopback sockets
// and one pseudo-terminal line: every reachable terminal answered, the ones
// out of reach reported with their reason and never holding the run, records
// fetched exactly once per terminal (each terminal has a serial number of its
// own, and the lock of a fetch is per serial number), settings and lists
// sent to every terminal and read back, nothing sent at all when what is to
// be sent is bad, and the terminals file's bad lines.
#include "cli_table.h"
#include "fleet.h"
#include "process.h"
#include "running_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace velk::test::cli {
namespace {

using termsim::Fleet;
using termsim::FleetMember;
using termsim::FleetOptions;
using termsim::Presence;

constexpr size_t kRecords = 25; // two batches of 20 and 5
// A hang guard only: the run ends in about one wait time (1 s).
constexpr int kGuardMs = 60000;

// The serial number given to terminal i of a fleet of this process: "F",
// the process id in six hex digits, then tag and i as one letter or digit.
// Test programs running at once on this machine never share one (the lock
// of a records fetch is per serial number and machine-wide).
std::array<uint8_t, 8> SerialOf(char tag, size_t i) {
    char text[9];
    std::snprintf(text, sizeof text, "F%06X%c", static_cast<unsigned>(getpid()) & 0xFFFFFFu,
                  static_cast<char>(tag + i));
    std::array<uint8_t, 8> sn{};
    std::copy(text, text + 8, sn.begin());
    return sn;
}

void GiveSerials(Fleet& fleet, char tag) {
    for (size_t i = 0; i < fleet.Size(); ++i)
        fleet.WithTerminal(i, [&](termsim::Terminal& t) {
            auto factory = t.FactorySettings();
            factory.serialNumber = SerialOf(tag, i);
            t.SetFactorySettings(factory);
        });
}

// Eight terminals at addresses 1-8: 3 offline (refused at once), 6
// unreachable (the connect never completes), 8 slow.
class VelkFleet : public ::testing::Test {
  protected:
    void SetUp() override {
        FleetOptions options;
        for (uint16_t a = 1; a <= 8; ++a) {
            FleetMember m;
            m.address = a;
            if (a == 3) m.presence = Presence::Offline;
            if (a == 6) m.presence = Presence::Unreachable;
            if (a == 8) {
                m.presence = Presence::Slow;
                m.delayMs = 200;
            }
            options.members.push_back(m);
        }
        options.tcp = true;
        options.records = kRecords;
        fleet_ = std::make_unique<Fleet>(options);
        std::string error;
        ASSERT_TRUE(fleet_->Start(&error)) << error;
        GiveSerials(*fleet_, '1');
    }

    // "tcp 127.0.0.1:PORT ADDRESS" lines for every terminal, and more.
    std::string TcpLines() const {
        std::string text = "# the fleet\n\n";
        for (size_t i = 0; i < fleet_->Size(); ++i)
            text += "tcp 127.0.0.1:" + std::to_string(fleet_->Port(i)) + " " +
                    std::to_string(fleet_->Member(i).address) + "   # terminal\n";
        return text;
    }
    std::string Name(size_t i) const {
        return "tcp 127.0.0.1:" + std::to_string(fleet_->Port(i)) + " " +
               std::to_string(fleet_->Member(i).address);
    }
    static bool Reachable(size_t i) { return i != 2 && i != 5; }

    std::unique_ptr<Fleet> fleet_;
    TempDir dir_;
};

// Runs velk with runtimeDir as XDG_RUNTIME_DIR (where the records locks go).
int RunVelk(const std::vector<std::string>& args, std::string& out, std::string& err,
            const std::string& runtimeDir) {
    RunningTool tool(args, {"XDG_RUNTIME_DIR=" + runtimeDir});
    const int status = tool.Wait(kGuardMs);
    out = tool.Out();
    err = tool.Err();
    return status;
}

TEST_F(VelkFleet, SnOnOneLineDrivesItsTerminalsOneAfterAnother) {
    // All eight on the fleet's one serial line: one worker takes them in
    // turn, whatever --jobs says; 3 and 6 do not answer there.
    const std::string file = dir_.Path() + "/terminals";
    std::string text;
    for (size_t i = 0; i < fleet_->Size(); ++i)
        text +=
            "serial " + fleet_->LinePath() + " " + std::to_string(fleet_->Member(i).address) + "\n";
    WriteFile(file, text);
    for (const char* jobs : {"16", "1"}) {
        SCOPED_TRACE(jobs);
        std::string out, err;
        const int status =
            RunVelk({"--wait", "1000", "fleet", "--terminals", file, "--jobs", jobs, "sn"}, out,
                    err, dir_.Path());
        EXPECT_EQ(status, 74) << out << err;
        std::string expected;
        for (size_t i = 0; i < fleet_->Size(); ++i)
            expected += "serial " + fleet_->LinePath() + " " + std::to_string(i + 1) +
                        (Reachable(i) ? ": ok: " + kSn : ": failed \\(result 3\\): sn: [^\n]+") +
                        "\n";
        EXPECT_TRUE(Search(out, "^" + expected + "$")) << expected << "\n" << out;
        EXPECT_EQ(err, ""); // no progress line: standard error is not a terminal
    }
}

TEST_F(VelkFleet, JsonLinesNameTerminalResultAndReason) {
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, TcpLines());
    std::string out, err;
    EXPECT_EQ(RunVelk({"--json", "--wait", "1000", "fleet", "--terminals", file, "clock", "sync"},
                      out, err, dir_.Path()),
              74);
    EXPECT_TRUE(
        Search(out, "\\{\"terminal\":\"" + Name(0) +
                        "\",\"result\":0,\"reason\":\"\",\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2} "
                        "[0-9]{2}:[0-9]{2}:[0-9]{2}\"\\}\n"))
        << out;
    EXPECT_TRUE(Search(out, "\\{\"terminal\":\"" + Name(2) +
                                "\",\"result\":1,\"reason\":\"cannot connect: [^\"]+\"\\}\n"))
        << out;
}

std::vector<uint32_t> Sequences(const std::string& csv) {
    std::vector<uint32_t> seq;
    size_t at = csv.find('\n'); // after the header
    while (at != std::string::npos && at + 1 < csv.size()) {
        seq.push_back(static_cast<uint32_t>(std::stoul(csv.substr(at + 1))));
        at = csv.find('\n', at + 1);
    }
    return seq;
}

TEST_F(VelkFleet, RecordsFetchWritesEachTerminalsRecordsExactlyOnce) {
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, TcpLines());
    // The second round, one terminal at a time, finds nothing new.
    for (const int round : {0, 1}) {
        SCOPED_TRACE(round);
        const std::vector<std::string> args = {
            "--wait",      "1000", "fleet",     "--jobs",    round == 0 ? "16" : "1",
            "--terminals", file,   "--out-dir", dir_.Path(), "records",
            "fetch"};
        std::string out, err;
        EXPECT_EQ(RunVelk(args, out, err, dir_.Path()), 74) << out << err;
        for (size_t i = 0; i < fleet_->Size(); ++i) {
            const std::string csv = dir_.Path() + "/tcp-127.0.0.1-" +
                                    std::to_string(fleet_->Port(i)) + "-" +
                                    std::to_string(fleet_->Member(i).address) + ".csv";
            if (!Reachable(i)) {
                EXPECT_TRUE(Search(out, Name(i) + ": failed \\(result 1\\): cannot connect"));
                EXPECT_EQ(ReadFile(csv), ""); // nothing left behind
                continue;
            }
            EXPECT_TRUE(
                Search(out, Name(i) + ": ok: fetched " + std::to_string(round == 0 ? kRecords : 0)))
                << out;
            std::vector<uint32_t> expected;
            for (uint32_t n = 1; n <= kRecords; ++n)
                expected.push_back(n);
            EXPECT_EQ(Sequences(ReadFile(csv)), expected) << csv;
            EXPECT_EQ(
                fleet_->WithTerminal(i, [](termsim::Terminal& t) { return t.Records().Size(); }),
                0u);
        }
    }
}

// A terminal with no records leaves nothing in the folder (no CSV, no
// journal: nothing written or synced for it) and its JSON line names no
// file; a terminal with records beside it gets its file as before.
TEST_F(VelkFleet, RecordsFetchMakesNoFileForATerminalWithoutRecords) {
    fleet_->WithTerminal(0, [](termsim::Terminal& t) { t.Records().Clear(); });
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, "tcp 127.0.0.1:" + std::to_string(fleet_->Port(0)) + " 1\n" +
                        "tcp 127.0.0.1:" + std::to_string(fleet_->Port(1)) + " 2\n");
    const std::string out_dir = dir_.Path() + "/out";
    std::filesystem::create_directory(out_dir);
    std::string out, err;
    EXPECT_EQ(RunVelk({"--json", "--wait", "1000", "fleet", "--terminals", file, "--out-dir",
                       out_dir, "records", "fetch"},
                      out, err, dir_.Path()),
              0)
        << out << err;
    EXPECT_TRUE(
        Search(out, "\\{\"terminal\":\"" + Name(0) + "\",\"result\":0,\"reason\":\"\"\\}\n"))
        << out;
    EXPECT_TRUE(Search(out, "\\{\"terminal\":\"" + Name(1) +
                                "\",\"result\":0,\"reason\":\"\",\"file\":\"[^\"]+\"\\}\n"))
        << out;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir))
        names.push_back(entry.path().filename().string());
    const std::vector<std::string> expected = {"tcp-127.0.0.1-" + std::to_string(fleet_->Port(1)) +
                                               "-2.csv"};
    EXPECT_EQ(names, expected);
}

// With 40 descriptors allowed (soft and hard: velk cannot raise it), --jobs
// 100 is lowered to what fits, told on standard error, and every reachable
// terminal's records are fetched: none fails for want of a descriptor.
TEST_F(VelkFleet, JobsAreLoweredToWhatTheDescriptorLimitAllows) {
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, TcpLines());
    velk::test::ProcessOptions options;
    options.env = {"XDG_RUNTIME_DIR=" + dir_.Path()};
    options.unset = {"VELK_PORT"};
    const auto run = velk::test::RunProcess(
        {"/bin/sh", "-c",
         "ulimit -n 40 && exec \"$0\" --wait 1000 fleet --jobs 100 --terminals \"$1\" --out-dir "
         "\"$2\" records fetch",
         ToolPath(), file, dir_.Path()},
        options);
    EXPECT_EQ(run.status, 74) << run.out << run.err;
    EXPECT_TRUE(Search(run.err, "^velk: fleet: --jobs 100 lowered to [1-4]: the descriptor "
                                "limit is 40 and each terminal driven at once needs up to 5\n$"))
        << run.err;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
        if (!Reachable(i)) continue;
        EXPECT_TRUE(Search(run.out, Name(i) + ": ok: fetched " + std::to_string(kRecords)))
            << run.out;
    }
}

// Two serial devices of one base name (.../a/tty and .../b/tty), a terminal
// at address 2 on each: each terminal's records go to a file of its own,
// named by the device's whole path.
TEST_F(VelkFleet, RecordsOfTwoDevicesOfOneBaseNameGoToTwoFiles) {
    FleetOptions options;
    options.members = {FleetMember{.address = 2}};
    options.records = kRecords;
    Fleet other(options);
    std::string error;
    ASSERT_TRUE(other.Start(&error)) << error;
    GiveSerials(other, 'a');
    const std::string a = dir_.Path() + "/a", b = dir_.Path() + "/b";
    ASSERT_TRUE(std::filesystem::create_directory(a) && std::filesystem::create_directory(b));
    std::filesystem::create_symlink(fleet_->LinePath(), a + "/tty");
    std::filesystem::create_symlink(other.LinePath(), b + "/tty");
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, "serial " + a + "/tty 2\nserial " + b + "/tty 2\n");
    const std::string out = dir_.Path() + "/out";
    ASSERT_TRUE(std::filesystem::create_directory(out));
    std::string stdoutText, err;
    EXPECT_EQ(RunVelk({"--wait", "1000", "fleet", "--terminals", file, "--out-dir", out, "records",
                       "fetch"},
                      stdoutText, err, dir_.Path()),
              0)
        << stdoutText << err;
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= kRecords; ++n)
        expected.push_back(n);
    for (const std::string& device : {a, b}) {
        std::string name = "serial-" + device + "_tty-2.csv";
        std::replace(name.begin(), name.end(), '/', '_');
        EXPECT_EQ(Sequences(ReadFile(out + "/" + name)), expected) << name;
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out))
        ++files;
    EXPECT_EQ(files, 2u); // and no journal left
    EXPECT_EQ(fleet_->WithTerminal(1, [](termsim::Terminal& t) { return t.Records().Size(); }), 0u);
    EXPECT_EQ(other.WithTerminal(0, [](termsim::Terminal& t) { return t.Records().Size(); }), 0u);
}

// Terminal i's serial number as config show prints it.
std::string SerialText(size_t i) {
    const auto sn = SerialOf('1', i);
    return std::string(sn.begin(), sn.end());
}

// "tcp 127.0.0.1:PORT ADDRESS: ok" and the lines of one terminal's config
// show, its own serial number among them.
std::string ShownBlock(const std::string& name, size_t i, const std::string& param) {
    return name +
           ": ok\n"
           "  parameter block     " +
           param +
           "\n"
           "  serial number       " +
           SerialText(i) +
           "\n"
           "  model               Velk100 simulated terminal\n"
           "  communication test  56 45 4C 4B 0" +
           std::to_string(i + 1) + " 00 [0-9A-F]{2} 00\n";
}

const std::string kFactoryParam =
    "01 00 03 05 00 0A 00 1E 00 01 02 03 04 05 00 00 00 00 00 00 00 00 01";

TEST_F(VelkFleet, ConfigShowGivesEachTerminalsValuesOrItsFailure) {
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, TcpLines());
    std::string out, err;
    EXPECT_EQ(RunVelk({"--wait", "1000", "fleet", "--terminals", file, "config", "show"}, out, err,
                      dir_.Path()),
              74)
        << out << err;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
        const std::string expected =
            Reachable(i) ? ShownBlock(Name(i), i, kFactoryParam)
                         : Name(i) + ": failed \\(result 1\\): cannot connect: [^\n]+\n";
        EXPECT_TRUE(Search(out, "(^|\n)" + expected)) << expected << "\n" << out;
    }
    // On the shared line, as JSON: the fields of velk config show --json. The
    // terminal at address 3 does not answer there.
    std::string serial;
    for (uint16_t a = 1; a <= 4; ++a)
        serial += "serial " + fleet_->LinePath() + " " + std::to_string(a) + "\n";
    WriteFile(file, serial);
    EXPECT_EQ(RunVelk({"--json", "--wait", "500", "fleet", "--terminals", file, "config", "show"},
                      out, err, dir_.Path()),
              74)
        << out << err;
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = "serial " + fleet_->LinePath() + " " + std::to_string(i + 1);
        const std::string expected =
            i == 2 ? "\\{\"terminal\":\"" + name +
                         "\",\"result\":3,\"reason\":\"read the parameter block: [^\"]+\"\\}\n"
                   : "\\{\"terminal\":\"" + name +
                         "\",\"result\":0,\"reason\":\"\",\"param\":\"01000305000A001E00010203"
                         "0405000000000000000001\",\"serial_number\":\"" +
                         SerialText(i) +
                         "\",\"model\":\"Velk100 simulated terminal\",\"identity\":\"[0-9A-F]{128}"
                         "\",\"comm_test\":\"56454C4B0" +
                         std::to_string(i + 1) + "00[0-9A-F]{2}00\"\\}\n";
        EXPECT_TRUE(Search(out, "(^|\n)" + expected)) << expected << "\n" << out;
    }
}

TEST_F(VelkFleet, ConfigSetThenShowReadsTheNewValuesBackOnEveryReachableTerminal) {
    const std::string file = dir_.Path() + "/terminals";
    WriteFile(file, TcpLines());
    const std::string param = "FF" + std::string(44, '0');
    std::string out, err;
    EXPECT_EQ(RunVelk({"--wait", "1000", "fleet", "--terminals", file, "config", "set", "lock", "7",
                       "param", param},
                      out, err, dir_.Path()),
              74)
        << out << err;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
        const std::string expected = Reachable(i)
                                         ? Name(i) + ": ok: lock = 7; param = " + param + "\n"
                                         : Name(i) + ": failed \\(result 1\\): cannot connect";
        EXPECT_TRUE(Search(out, "(^|\n)" + expected)) << expected << "\n" << out;
        EXPECT_EQ(fleet_->WithTerminal(
                      i, [](termsim::Terminal& t) { return t.Settings().Word(t.Settings().lock); }),
                  Reachable(i) ? 7 : 0);
    }
    EXPECT_EQ(RunVelk({"--wait", "1000", "fleet", "--terminals", file, "config", "show"}, out, err,
                      dir_.Path()),
              74);
    for (size_t i = 0; i < fleet_->Size(); ++i)
        if (Reachable(i)) {
            EXPECT_TRUE(Search(out, ShownBlock(Name(i), i, "FF( 00){22}"))) << out;
        }
}

TEST_F(VelkFleet, ListDownloadFillsEveryReachableTerminalsList) {
    // 200 cards: two frames of at most 196.
    const std::string file = dir_.Path() + "/terminals";
    const std::string cards = dir_.Path() + "/cards";
    WriteFile(file, TcpLines());
    std::string list = "# banned\n";
    for (uint32_t card = 1000; card < 1200; ++card)
        list += std::to_string(card) + "\n";
    WriteFile(cards, list);
    std::string out, err;
    EXPECT_EQ(RunVelk({"--json", "--wait", "1000", "fleet", "--terminals", file, "list", "download",
                       "--ic", cards, "--black", "--version", "7"},
                      out, err, dir_.Path()),
              74)
        << out << err;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
        const std::string expected =
            Reachable(i) ? "\\{\"terminal\":\"" + Name(i) +
                               "\",\"result\":0,\"reason\":\"\",\"kind\":\"ic\",\"list\":\"black\","
                               "\"entries\":200,\"frames\":2,\"count\":200,\"version\":7\\}\n"
                         : "\\{\"terminal\":\"" + Name(i) + "\",\"result\":1,";
        EXPECT_TRUE(Search(out, "(^|\n)" + expected)) << expected << "\n" << out;
        fleet_->WithTerminal(i, [&](termsim::Terminal& t) {
            EXPECT_EQ(t.List().Count(), Reachable(i) ? 200u : 0u) << i;
            EXPECT_EQ(t.List().Lookup(1000), Reachable(i) ? 1 : 0) << i;
            EXPECT_EQ(t.List().Lookup(1199), Reachable(i) ? 1 : 0) << i;
            EXPECT_EQ(t.Settings().listVersion[0], Reachable(i) ? 7 : 0) << i;
        });
    }
}

TEST_F(VelkFleet, WhatIsToBeSentIsCheckedBeforeAnyTerminalIsTouched) {
    const std::string file = dir_.Path() + "/terminals";
    const std::string onLine = dir_.Path() + "/on-the-line";
    const std::string empty = dir_.Path() + "/empty";
    const std::string secret = dir_.Path() + "/secret";
    WriteFile(file, TcpLines());
    WriteFile(onLine, "serial " + fleet_->LinePath() + " 1\nserial " + fleet_->LinePath() + " 2\n");
    WriteFile(empty, "# nobody\n");
    WriteFile(secret, "00112233445566778899AABBCCDDEEFF");
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"config", "set", "lock", "7", "lock", "8"}, "lock given twice"},
        {{"config", "set", "lock", "70000"}, "lock takes"},
        {{"config", "set", "lock", "7", "param", "00"}, "param takes 23 bytes"},
        {{"config", "set", "no-such", "1"}, "unknown setting"},
        {{"config", "set", "terminal-key"}, "terminal-key is a secret"},
        {{"config", "set", "lock", "7", "--secret-file", secret}, "--secret-file is for"},
        {{"config", "show", "--secret-file", secret}, "--secret-file is for config set"},
        {{"config", "show", "--black"}, "are for list download"},
        {{"list", "download", "--ic", empty, "--black"}, "no card numbers"},
        {{"list", "download", "--ic", dir_.Path() + "/none", "--white"}, "none: "},
        {{"list", "download", "--ic", empty}, "say --black or --white"},
        {{"list", "download", "--ic", empty, "--id", empty, "--black"}, "give --ic FILE or --id"},
        {{"list", "download", "--ic", empty, "--black", "--version", "-1"}, "--version takes"},
        {{"list", "upload"}, "say sn, records fetch"},
        // One address for two terminals of one line: neither reachable alone.
        {{"--terminals", onLine, "config", "set", "lock", "7", "address", "9"},
         "line 2: a second terminal on the same serial device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"--wait", "1000", "fleet"};
        if (c.args[0] != "--terminals") args.insert(args.end(), {"--terminals", file});
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(RunVelk(args, out, err, dir_.Path()), 72) << out << err;
        EXPECT_EQ(out, "");
        EXPECT_TRUE(Search(err, c.err)) << err;
    }
    for (size_t i = 0; i < fleet_->Size(); ++i) {
        EXPECT_EQ(fleet_->FramesReceived(i), 0u) << i;
        EXPECT_EQ(fleet_->Connections(i), 0u) << i;
    }
}

TEST(VelkFleetFile, BadLinesAreUsageErrorsNamingTheLine) {
    // Nothing is sent for any of them: the ports named do not exist.
    struct Bad {
        std::string text;
        const char* err;
    };
    const Bad cases[] = {
        {"tcp 127.0.0.1:5005\nfoo bar\n", "line 2: expected tcp HOST:PORT"},
        {"# a comment\n\ntcp 127.0.0.1\n", "line 3: expected HOST:PORT"},
        {"tcp 127.0.0.1:70000\n", "line 1: expected HOST:PORT"},
        {"tcp :5005\n", "line 1: expected HOST:PORT"},
        {"tcp 127.0.0.1:5005 65536\n", "line 1: the address is 0-65535"},
        {"serial /dev/velk-none 1 2\n", "line 1: expected serial DEVICE"},
        {"serial\n", "line 1: expected serial DEVICE"},
        {"serial /dev/velk-none 3\n  serial /dev/velk-none 3 # again\n",
         "line 2: the same terminal as line 1"},
        // One terminal however its numbers are written: decimal (a leading zero
        // is no octal), hex, a sign; the host in any case.
        {"tcp h:5005\ntcp h:05005\n", "line 2: the same terminal as line 1"},
        {"tcp h:5005\ntcp H:0x138d\n", "line 2: the same terminal as line 1"},
        {"tcp h:5005 1\ntcp h:+5005\n", "line 2: the same terminal as line 1"},
        {"serial /dev/velk-none 10\nserial /dev/velk-none 010\n",
         "line 2: the same terminal as line 1"},
        // A TCP host by the address it resolves to: a name, a short dotted
        // form, a plain number.
        {"tcp 127.0.0.1:5005\ntcp localhost:5005\n", "line 2: the same terminal as line 1"},
        {"tcp 127.0.0.1:5005 1\ntcp 127.1:5005\n", "line 2: the same terminal as line 1"},
        {"tcp localhost:5005\ntcp 2130706433:5005\n", "line 2: the same terminal as line 1"},
        {std::string("tcp h:5005\0junk\n", 16), "line 1: expected HOST:PORT"},
        {"# nothing\n\n", "no terminal in the file"},
        {"serial /dev/velk-none 1\ntcp 127.0.0.1:5005 2\n",
         "line 2: sn travels on a serial line only"},
    };
    TempDir dir;
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = dir.Path() + "/terminals";
        WriteFile(file, c.text);
        std::string out, err;
        EXPECT_EQ(RunVelk({"fleet", "--terminals", file, "sn"}, out, err, dir.Path()), 72);
        EXPECT_TRUE(Search(err, c.err)) << err;
        EXPECT_EQ(out, "");
    }
    std::string out, err;
    EXPECT_EQ(RunVelk({"fleet", "--terminals", dir.Path() + "/none", "sn"}, out, err, dir.Path()),
              72);
    EXPECT_EQ(RunVelk({"fleet", "--terminals", dir.Path() + "/terminals", "--jobs", "0", "sn"}, out,
                      err, dir.Path()),
              72);
    EXPECT_EQ(
        RunVelk({"fleet", "--terminals", dir.Path() + "/terminals", "led"}, out, err, dir.Path()),
        72);
}

} // namespace
} // namespace velk::test::cli
