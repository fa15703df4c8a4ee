// velkd as a process against termsim's terminals (a real process on loopback
// ports), its store a real SQLite file: records exactly once, lists pushed
// only when they differ, calls answered and stored, SIGTERM and SIGKILL, one
// service per store, a bad config.
#include "store.h"
#include "velkd_process.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkd {
namespace {

using namespace velkd::testing;

class VelkdService : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/velkd_serviceXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        listen_ = FreePort();
        std::ofstream(dir_ + "/terminals") << "";
        WriteConfig("");
    }
    void TearDown() override {
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }
    void WriteConfig(const std::string& extra) {
        std::ofstream(dir_ + "/v.conf")
            << "store = sqlite:v.db\nterminals = terminals\nlisten = " << listen_
            << "\nhttp_listen = 0\npoll_interval_ms = 200\n"
            << "terminal_wait_ms = 500\ndefault_decision = deny\n"
            << extra;
    }
    // Three terminals on ports termsim takes (any free ones), written to the
    // terminals file.
    void StartTerminals(int records) {
        sim_ = std::make_unique<Child>(std::vector<std::string>{TERMSIM_PATH, "--fleet", "3",
                                                                "--base-port", "0", "--records",
                                                                std::to_string(records)},
                                       dir_ + "/termsim.log");
        std::string log;
        for (int i = 0; i < 500 && Count(log = Slurp(dir_ + "/termsim.log"), "ready") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        std::ofstream terminals(dir_ + "/terminals");
        for (int address = 1; address <= 3; ++address) {
            const std::string line = "terminal " + std::to_string(address) + " on tcp ";
            const size_t at = log.find(line);
            ASSERT_NE(at, std::string::npos) << log;
            const size_t end = log.find_first_of(" \n", at + line.size());
            terminals << "tcp " << log.substr(at + line.size(), end - at - line.size()) << " "
                      << address << "\n";
        }
    }
    int Admin(const std::vector<std::string>& args, const std::string& out = "admin.log",
              rlim_t fileSizeLimit = 0) {
        std::vector<std::string> argv = {VELKD_PATH, "--config", dir_ + "/v.conf"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c(argv, dir_ + "/" + out, fileSizeLimit);
        return c.Wait(30s);
    }
    // The records the terminals still hold, as termsim's state line tells.
    long OnTerminals() {
        const size_t before = Count(Slurp(dir_ + "/termsim.log"), "stored records in all");
        sim_->Send("state\n");
        std::string log;
        for (int i = 0; i < 200 && Count(log = Slurp(dir_ + "/termsim.log"),
                                   "stored records in all") == before;
             ++i)
            std::this_thread::sleep_for(10ms);
        const size_t at = log.rfind(" terminals, ");
        return at == std::string::npos ? -1 : std::stol(log.substr(at + 12));
    }
    std::unique_ptr<Child> Start() {
        auto c = std::make_unique<Child>(
            std::vector<std::string>{VELKD_PATH, "--config", dir_ + "/v.conf"}, Log());
        for (int i = 0;
             i < 1000 && Count(Slurp(Log()), "velkd: ready") <= static_cast<size_t>(readies_); ++i)
            std::this_thread::sleep_for(10ms);
        ++readies_;
        return c;
    }
    std::string Log() const { return dir_ + "/velkd.log"; }
    std::vector<Event> Events() {
        std::string error;
        auto store = OpenStore("sqlite:" + dir_ + "/v.db", error);
        std::vector<Event> out;
        if (store)
            store->ReadEvents(
                0, [&](const Event& e) { return out.push_back(e), true; }, error);
        return out;
    }
    size_t Records() {
        size_t n = 0;
        for (const Event& e : Events())
            n += e.kind == "record";
        return n;
    }
    void SetUpCards() {
        ASSERT_EQ(Admin({"schedules", "set", "day", "always"}), 0);
        ASSERT_EQ(Admin({"groups", "set", "staff", "day"}), 0);
        ASSERT_EQ(Admin({"cards", "add", "1A2B3C4D", "staff"}), 0);
        ASSERT_EQ(Admin({"cards", "add", "00000002", "staff"}), 0);
        ASSERT_EQ(Admin({"cards", "block", "00000002"}), 0);
    }

    std::string dir_;
    int listen_ = 0, readies_ = 0;
    std::unique_ptr<Child> sim_;
};

TEST_F(VelkdService, RecordsOnceListsInStepCallsStoredStopsAtOnce) {
    SetUpCards();
    StartTerminals(45);
    auto velkd = Start();
    for (int i = 0; i < 300 && Records() < 135; ++i)
        std::this_thread::sleep_for(50ms);
    // Calls: known, blocked and unknown cards, and a terminal not in the file.
    EXPECT_EQ(Call(listen_, 1, 1, 0x1A2B3C4D), 0x00);
    EXPECT_EQ(Call(listen_, 2, 2, 0x00000002), 0x01);
    EXPECT_EQ(Call(listen_, 3, 3, 0x0BADCAFE), 0x01);
    EXPECT_EQ(Call(listen_, 9, 4, 0x1A2B3C4D), 0x01);
    std::this_thread::sleep_for(1500ms); // several more polls with nothing changed
    velkd->Signal(SIGTERM);
    EXPECT_EQ(velkd->Wait(), 0);

    std::map<std::string, int> records;
    std::map<std::string, std::string> calls; // card -> reason
    for (const Event& e : Events()) {
        if (e.kind == "record") ++records[e.terminal + e.data];
        if (e.kind == "call") calls[e.data.substr(0, 8)] = e.decision + " " + e.reason;
    }
    EXPECT_EQ(records.size(), 135u);
    for (const auto& [key, n] : records)
        EXPECT_EQ(n, 1) << key;
    EXPECT_EQ(calls["01000000"], "allow admitted");
    EXPECT_EQ(calls["02000000"], "deny blocked card");
    EXPECT_EQ(calls["03000000"], "deny unknown card");
    EXPECT_EQ(calls["04000000"].substr(0, 21), "deny unknown terminal");
    const std::string log = Slurp(Log());
    EXPECT_EQ(Count(log, "list pushed"), 3u) << log; // once each; later passes send none
    EXPECT_EQ(Count(log, "clock set"), 3u) << log;

    // A card blocked while the service is down: the next start pushes the lists again.
    ASSERT_EQ(Admin({"cards", "block", "1A2B3C4D"}), 0);
    Child report({VELKD_PATH, "--config", dir_ + "/v.conf", "terminals"}, dir_ + "/report.log");
    report.Wait();
    EXPECT_EQ(Count(Slurp(dir_ + "/report.log"), "NOT in step"), 3u);
    velkd = Start();
    for (int i = 0; i < 200 && Count(Slurp(Log()), "list pushed") < 6; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Count(Slurp(Log()), "list pushed"), 6u);
}

TEST_F(VelkdService, EveryAnsweredCallAndRecordOnceThroughKills) {
    SetUpCards();
    StartTerminals(400);
    std::mt19937 random(28);
    std::map<uint32_t, int> answered;
    uint32_t sequence = 100;
    for (int round = 0; round < 20; ++round) {
        auto velkd = Start();
        std::atomic<bool> calling{true};
        std::thread caller([&] {
            while (calling) {
                const uint32_t seq = ++sequence;
                if (Call(listen_, 1 + seq % 3, seq, 0x1A2B3C4D) >= 0) answered[seq] = 1;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        velkd->Signal(SIGKILL);
        velkd->Wait();
        calling = false;
        caller.join();
    }
    auto velkd = Start();
    for (int i = 0; i < 400 && Records() < 1200; ++i)
        std::this_thread::sleep_for(50ms);
    velkd->Signal(SIGTERM);
    EXPECT_EQ(velkd->Wait(), 0);
    std::map<std::string, int> records;
    std::map<uint32_t, int> stored;
    for (const Event& e : Events()) {
        if (e.kind == "record") ++records[e.terminal + e.data];
        if (e.kind == "call") {
            uint32_t seq = 0;
            for (int i = 0; i < 4; ++i)
                seq |= static_cast<uint32_t>(std::stoul(e.data.substr(2 * i, 2), nullptr, 16))
                       << (8 * i);
            ++stored[seq];
        }
    }
    EXPECT_EQ(records.size(), 1200u);
    for (const auto& [key, n] : records)
        EXPECT_EQ(n, 1) << key;
    EXPECT_FALSE(answered.empty());
    for (const auto& [seq, one] : answered)
        EXPECT_EQ(stored[seq], 1) << "call " << seq;
}

// The store's file system full (a file size limit on velkd: every write past
// it fails, as on a full disk): calls still get the default decision, their
// events wait in memory, records stay on the terminals, and once writes go
// through again everything is stored exactly once.
TEST_F(VelkdService, StoreFullCallsAnsweredRecordsKeptThenStored) {
    constexpr long kRecords = 3 * 2000;
    constexpr rlim_t kFull = 128; // the lock file's status line still fits
    // Room for the calls' events; not for what each poll of each terminal notes.
    WriteConfig("event_queue = 16\n");
    SetUpCards();
    StartTerminals(kRecords / 3);
    auto velkd = Start();
    for (int i = 0; i < 1000 && Count(Slurp(Log()), "records stored") < 2; ++i)
        std::this_thread::sleep_for(5ms);
    rlimit full{kFull, RLIM_INFINITY};
    ASSERT_EQ(prlimit(velkd->Pid(), RLIMIT_FSIZE, &full, nullptr), 0);

    // Polls go on and reach the terminals, but store and delete nothing.
    std::this_thread::sleep_for(300ms); // a poll in progress ends
    const size_t stored = Records();
    const long held = OnTerminals();
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Records(), stored);
    EXPECT_EQ(OnTerminals(), held);
    EXPECT_GT(held, 0);
    EXPECT_GE(static_cast<long>(stored) + held, kRecords); // nothing fetched is lost
    // Calls with a card the store admits: the store takes no writes, so
    // default_decision (deny) goes.
    std::vector<uint32_t> calls;
    for (uint32_t seq = 1; seq <= 12; ++seq) {
        EXPECT_EQ(Call(listen_, 1 + seq % 3, seq, 0x1A2B3C4D), 0x01) << "call " << seq;
        calls.push_back(seq);
        std::this_thread::sleep_for(50ms);
    }

    // The admin commands work on the full file system and say what waits.
    ASSERT_EQ(Admin({"terminals"}, "full.log", kFull), 0) << Slurp(dir_ + "/full.log");
    const std::string waiting = Slurp(dir_ + "/full.log");
    EXPECT_NE(waiting.find("events wait in memory"), std::string::npos) << waiting;
    std::string log = Slurp(Log());
    EXPECT_NE(log.find("store takes no writes ("), std::string::npos) << log;
    EXPECT_NE(log.find("events wait in memory for the store"), std::string::npos) << log;
    EXPECT_NE(log.find("records stay on the terminal"), std::string::npos) << log;

    // Room again: the calls' events and every record are written.
    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(velkd->Pid(), RLIMIT_FSIZE, &room, nullptr), 0);
    for (int i = 0; i < 600 && Records() < static_cast<size_t>(kRecords); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(OnTerminals(), 0);
    std::string report;
    for (int i = 0; i < 50 && report.find("velkd runs\n") == std::string::npos; ++i) {
        std::filesystem::remove(dir_ + "/room.log");
        ASSERT_EQ(Admin({"terminals"}, "room.log"), 0);
        report = Slurp(dir_ + "/room.log");
    }
    EXPECT_NE(report.find("velkd runs\n"), std::string::npos) << report; // nothing waits
    velkd->Signal(SIGTERM);
    EXPECT_EQ(velkd->Wait(), 0);
    log = Slurp(Log());
    EXPECT_NE(log.find("store takes writes again"), std::string::npos) << log;

    std::map<std::string, int> records;
    std::map<uint32_t, std::vector<Event>> stored_calls;
    size_t outages = 0;
    for (const Event& e : Events()) {
        if (e.kind == "record") ++records[e.terminal + e.data];
        if (e.kind == "call")
            stored_calls[static_cast<uint32_t>(std::stoul(e.data.substr(0, 2), nullptr, 16))]
                .push_back(e);
        if (e.kind == "fault" && e.reason.find("the store took no writes") != std::string::npos)
            ++outages;
    }
    EXPECT_EQ(records.size(), static_cast<size_t>(kRecords));
    for (const auto& [key, n] : records)
        EXPECT_EQ(n, 1) << key;
    for (uint32_t seq : calls) {
        ASSERT_EQ(stored_calls[seq].size(), 1u) << "call " << seq;
        const Event& e = stored_calls[seq][0];
        EXPECT_EQ(e.decision, "deny") << "call " << seq;
        EXPECT_NE(e.reason.find("store takes no writes: default_decision deny given (decided "
                                "allow, admitted)"),
                  std::string::npos)
            << e.reason;
    }
    EXPECT_EQ(outages, 1u);
}

TEST_F(VelkdService, SecondServiceAndBadConfigRefused) {
    auto first = Start();
    Child second({VELKD_PATH, "--config", dir_ + "/v.conf"}, dir_ + "/second.log");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(Slurp(dir_ + "/second.log").find("another velkd runs on this store"),
              std::string::npos);
    WriteConfig("jobs = many\n");
    Child bad({VELKD_PATH, "--config", dir_ + "/v.conf"}, dir_ + "/bad.log");
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(Slurp(dir_ + "/bad.log").find("v.conf:8: jobs: takes a whole number"),
              std::string::npos)
        << Slurp(dir_ + "/bad.log");
}

} // namespace
} // namespace velkd
