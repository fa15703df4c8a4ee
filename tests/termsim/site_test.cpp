// termsim's fleet calling a host in server mode, as a real process, against a
// host played here with the library's server mode over loopback: the host
// decides by card (some cards allowed, the others denied) and the fleet judges
// every answer against its card list.
#include "caller.h"
#include "process.h"
#include "velk100.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using velk::test::ProcessResult;
using velk::test::RunProcess;

namespace {

constexpr int kHangGuardMs = 60000;

// A host that answers each real-time record by its card: the allow payload
// 00 for the cards it admits, the deny payload 01 for all others, and nothing
// at all for the cards it is told to leave unanswered.
class DoorHost {
  public:
    DoorHost() : wnd_(VelkCreateWindow(&DoorHost::Proc, this)) {}
    ~DoorHost() {
        if (listening_) StopServerListen();
        CloseVelk();
        VelkPumpMessages();
        VelkDestroyWindow(wnd_);
    }

    // Listens on a free loopback port; 0 when it cannot.
    uint16_t Listen(uint32_t waitMs) {
        if (OpenVelk(wnd_, 1) != 1) return 0;
        VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
        SetWaitTime(waitMs);
        for (int i = 0; i < 5 && !listening_; ++i) {
            const uint16_t p = velk::termsim::FreeLoopbackPort();
            if (p != 0 && StartServerListen(0, p) == 1) {
                port_ = p;
                listening_ = true;
            }
        }
        return port_;
    }

    // Serves calls on this thread until the program run by `run` is over.
    ProcessResult ServeWhile(std::future<ProcessResult> run) {
        while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            VelkWaitMessage(20);
            VelkPumpMessages();
        }
        return run.get();
    }

    std::set<std::string> admitted;   // cards answered 01
    std::set<std::string> unanswered; // cards not answered at all
    size_t calls = 0;

  private:
    static intptr_t Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx) {
        if (msg != WM_HOST_DATA) return 0;
        auto* self = static_cast<DoorHost*>(ctx);
        auto* block = reinterpret_cast<uint8_t*>(lParam);
        if (block != nullptr) self->Answer(block, wParam);
        VelkLocalFree(block);
        return 0;
    }

    void Answer(const uint8_t* bytes, size_t count) {
        uint8_t records[1000] = {};
        int32_t n = 0;
        if (count > sizeof records ||
            GetRealTimeRecord(bytes, static_cast<int32_t>(count), records, &n) != VELK_OK || n < 1)
            return;
        ++calls;
        char card[9];
        std::snprintf(card, sizeof card, "%02X%02X%02X%02X", records[4], records[5], records[6],
                      records[7]);
        if (unanswered.count(card) != 0) return;
        const uint8_t payload = admitted.count(card) != 0 ? 0x00 : 0x01;
        uint8_t reply[3000] = {};
        std::copy(bytes, bytes + count, reply);
        int32_t size = sizeof reply;
        if (PackResponseByte(reply, &size, &payload, 1) == VELK_OK)
            SendRealTimeResponse(reply, size);
    }

    VelkWnd wnd_;
    uint16_t port_ = 0;
    bool listening_ = false;
};

std::string WriteCards(const std::string& text) {
    char path[] = "/tmp/velk-site-cards-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    std::ofstream(path) << text;
    return path;
}

struct Summary {
    long calls = -1, allowed = -1, denied = -1, wrong = -1, noAnswer = -1;
    bool timed = false; // p50 and p99 given as numbers
};

// The summary line's numbers (the line is JSON; the fields are read by name).
Summary ReadSummary(const std::string& out) {
    Summary s;
    const size_t at = out.find("{\"summary\":\"calls\"");
    if (at == std::string::npos) return s;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    auto number = [&line](const char* name, long& v) {
        const std::string key = std::string("\"") + name + "\":";
        const size_t k = line.find(key);
        if (k != std::string::npos) v = std::strtol(line.c_str() + k + key.size(), nullptr, 10);
    };
    number("calls", s.calls);
    number("allowed", s.allowed);
    number("denied", s.denied);
    number("wrong", s.wrong);
    number("no_answer", s.noAnswer);
    s.timed = line.find("\"p50_ms\":null") == std::string::npos &&
              line.find("\"p99_ms\":") != std::string::npos;
    return s;
}

// Admitted, blocked (in the host's store, denied) and unknown cards.
const char kCards[] = "# the site\n"
                      "1A2B3C4D allow\n"
                      "00C0FFEE deny   # blocked\n"
                      "0000BEEF allow\n"
                      "DEADBEEF deny   # unknown to the host\n";

TEST(SiteCalls, TheFleetCallsTheHostAndJudgesEachAnswerByItsCard) {
    const struct {
        const char* name;
        std::set<std::string> admitted;
        std::set<std::string> unanswered;
        std::vector<std::string> options;
        long allowed, denied, wrong, noAnswer;
        const char* says; // on standard error
    } cases[] = {
        // 3 terminals x 4 calls over 4 cards: each card three times.
        {"a host that decides right",
         {"1A2B3C4D", "0000BEEF"},
         {},
         {"--at-once", "2"},
         6,
         6,
         0,
         0,
         ""},
        {"a host that admits a blocked card",
         {"1A2B3C4D", "0000BEEF", "00C0FFEE"},
         {},
         {"--pause", "5"},
         6,
         3,
         3,
         0,
         "card 00C0FFEE, deny expected): allowed, deny expected"},
        {"a host that leaves a card unanswered",
         {"1A2B3C4D", "0000BEEF"},
         {"DEADBEEF"},
         {},
         6,
         3,
         0,
         3,
         "card DEADBEEF, deny expected): no answer"},
        // The same host judged with the answers the other way round: every answer wrong.
        {"answers named the other way round",
         {"1A2B3C4D", "0000BEEF"},
         {},
         {"--allow-answer", "01", "--deny-answer", "00"},
         0,
         0,
         12,
         0,
         "allowed, deny expected"},
    };
    const std::string cards = WriteCards(kCards);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorHost host;
        host.admitted = c.admitted;
        host.unanswered = c.unanswered;
        const uint16_t port = host.Listen(300);
        ASSERT_NE(port, 0);
        std::vector<std::string> argv = {
            TERMSIM_PATH, "--fleet", "3", "--call-host", std::to_string(port), "--cards",
            cards,        "--calls", "4"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        velk::test::ProcessOptions po;
        po.hangGuardMs = kHangGuardMs;
        const ProcessResult r =
            host.ServeWhile(std::async(std::launch::async, [&] { return RunProcess(argv, po); }));
        ASSERT_FALSE(r.hung);
        const Summary s = ReadSummary(r.out);
        EXPECT_EQ(s.calls, 12) << r.out << r.err;
        EXPECT_EQ(s.allowed, c.allowed);
        EXPECT_EQ(s.denied, c.denied);
        EXPECT_EQ(s.wrong, c.wrong);
        EXPECT_EQ(s.noAnswer, c.noAnswer);
        EXPECT_TRUE(s.timed) << r.out;
        EXPECT_EQ(host.calls, 12u);
        const bool right = c.wrong + c.noAnswer == 0;
        EXPECT_EQ(r.status, right ? 0 : 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::remove(cards.c_str());
}

TEST(SiteCalls, NoHostListeningIsNoAnswerForEveryCall) {
    const std::string cards = WriteCards(kCards);
    const uint16_t port = velk::termsim::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    velk::test::ProcessOptions po;
    po.hangGuardMs = kHangGuardMs;
    const ProcessResult r = RunProcess({TERMSIM_PATH, "--fleet", "2", "--offline", "2",
                                        "--call-host", std::to_string(port), "--cards", cards,
                                        "--calls", "3", "--answer-timeout", "2000"},
                                       po);
    ASSERT_FALSE(r.hung);
    const Summary s = ReadSummary(r.out);
    EXPECT_EQ(s.calls, 3) << r.out; // the switched-off terminal makes no calls
    EXPECT_EQ(s.noAnswer, 3);
    EXPECT_FALSE(s.timed);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no answer (could not connect)"), std::string::npos) << r.err;
    std::remove(cards.c_str());
}

} // namespace
