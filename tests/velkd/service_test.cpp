// velkd as a process against termsim's terminals (a real process on loopback
// ports), its store a real SQLite file: records exactly once, lists pushed
// only when they differ, calls answered and stored, SIGTERM and SIGKILL, one
// service per store, a bad config.
#include "store.h"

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
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process; its standard input a pipe held open, its standard error a file.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::string& errFile) {
        int in[2];
        if (pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(fd, 2);
            dup2(fd, 1);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        in_ = in[1];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (in_ >= 0) close(in_);
    }
    void Signal(int s) { kill(pid_, s); }
    // Exit status, 128 + signal, -1 when it has not ended within limit.
    int Wait(std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One call as a terminal makes it: a real-time record frame with the card and
// a sequence of its own; the answer's payload byte, or -1 for none.
int Call(int port, int address, uint32_t sequence, uint32_t card) {
    uint8_t record[28] = {};
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<uint8_t>(sequence >> (8 * i));
        record[4 + i] = static_cast<uint8_t>(card >> (8 * (3 - i)));
    }
    std::vector<uint8_t> f = {0xA5, 0xA5, static_cast<uint8_t>(address), 0, 31, 0, 0x03};
    f.insert(f.end(), record, record + 28);
    unsigned sum = 0;
    for (size_t i = 6; i < f.size(); ++i)
        sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(static_cast<uint8_t>(sum >> 8));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int answer = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size())) {
        uint8_t reply[64];
        size_t got = 0;
        for (ssize_t n;
             got < sizeof reply && (n = recv(fd, reply + got, sizeof reply - got, 0)) > 0;)
            got += static_cast<size_t>(n);
        if (got >= 10) answer = reply[7];
    }
    close(fd);
    return answer;
}

class VelkdService : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/velkd_serviceXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        base_ = FreePort();
        listen_ = FreePort();
        std::ofstream(dir_ + "/terminals")
            << "tcp 127.0.0.1:" << base_ << " 1\ntcp 127.0.0.1:" << base_ + 1
            << " 2\ntcp 127.0.0.1:" << base_ + 2 << " 3\n";
        WriteConfig("");
    }
    void TearDown() override {
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }
    void WriteConfig(const std::string& extra) {
        std::ofstream(dir_ + "/v.conf")
            << "store = sqlite:v.db\nterminals = terminals\nlisten = " << listen_
            << "\npoll_interval_ms = 200\n"
            << "terminal_wait_ms = 500\ndefault_decision = deny\n"
            << extra;
    }
    void StartTerminals(int records) {
        sim_ = std::make_unique<Child>(
            std::vector<std::string>{TERMSIM_PATH, "--tcp-ports",
                                     std::to_string(base_) + "-" + std::to_string(base_ + 2),
                                     "--records", std::to_string(records)},
            dir_ + "/termsim.log");
        for (int i = 0; i < 500 && Count(Slurp(dir_ + "/termsim.log"), "ready") == 0; ++i)
            std::this_thread::sleep_for(10ms);
    }
    int Admin(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VELKD_PATH, "--config", dir_ + "/v.conf"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c(argv, dir_ + "/admin.log");
        return c.Wait(30s);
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
    int base_ = 0, listen_ = 0, readies_ = 0;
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

TEST_F(VelkdService, SecondServiceAndBadConfigRefused) {
    auto first = Start();
    Child second({VELKD_PATH, "--config", dir_ + "/v.conf"}, dir_ + "/second.log");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(Slurp(dir_ + "/second.log").find("another velkd runs on this store"),
              std::string::npos);
    WriteConfig("jobs = many\n");
    Child bad({VELKD_PATH, "--config", dir_ + "/v.conf"}, dir_ + "/bad.log");
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(Slurp(dir_ + "/bad.log").find("v.conf:7: jobs: takes a whole number"),
              std::string::npos)
        << Slurp(dir_ + "/bad.log");
}

} // namespace
} // namespace velkd
