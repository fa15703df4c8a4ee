// velk fleet against a fleet of simulated terminals on real loopback sockets
// and one pseudo-terminal line: every reachable terminal answered, the ones
// out of reach reported with their reason and never holding the run, records
// fetched exactly once per terminal, and the terminals file's bad lines.
#include "cli_table.h"
#include "fleet.h"
#include "running_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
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
        // Each its own serial number, as in the field (the lock of a records
        // fetch is per serial number).
        for (size_t i = 0; i < fleet_->Size(); ++i)
            fleet_->WithTerminal(i, [i](termsim::Terminal& t) {
                t.Settings().serialNumber[7] = static_cast<uint8_t>('1' + i);
            });
        std::string error;
        ASSERT_TRUE(fleet_->Start(&error)) << error;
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

TEST(VelkFleetFile, BadLinesAreUsageErrorsNamingTheLine) {
    // Nothing is sent for any of them: the ports named do not exist.
    struct Bad {
        const char* text;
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
