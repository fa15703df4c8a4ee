// velkbench, server mode: the library listens on a loopback port and the
// terminal simulator's callers call in, each with a real-time record frame;
// the host answers from its window procedure, as a real host does, echoing
// each record's sequence so every caller can tell its own answer.
//  4. Connections per second: one caller at a time, 200 and 1,000 callers at
//     once, with the answers lost and the answers to the wrong terminal; the
//     same crowd of callers, 1,000 and 4,000 at once, against the library and
//     against a plain epoll server beside it (the anchor), with the ratios of
//     throughput and median answer time; and an honest caller's delay behind
//     20 and 500 hostile connections (silent, stalled mid-frame, flooding,
//     never reading, connecting and closing).
//  5. StopServerListen and CloseVelk while a connection waits for its answer.
#include "server_bench.h"

#include "caller.h"
#include "caller_crowd.h"
#include "epoll_anchor.h"
#include "timing.h"
#include "velk100.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using velk::bench::Clock;
using velk::bench::Median;
using velk::termsim::CallerBehaviour;
using velk::termsim::CallerOptions;
using velk::termsim::CallResult;

namespace {

constexpr int kSequentialCalls = 300;
constexpr int kStopPauseMs = 2000;
constexpr uint32_t kWaitMs = 3000; // the hostile peers' wait time
constexpr int kHonestCalls = 20;   // behind the hostile peers, one after another
constexpr int kMaxConnections = 4096;
constexpr int kAnchorRounds = 4; // library and anchor in turn; the median round counts

struct Host {
    bool answer = true;
    std::atomic<int> told{0};
};

// Reads the record from the message's own block (so SendRealTimeResponse
// answers this message) and answers with the record's first four bytes (the
// caller's sequence).
intptr_t HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* host = static_cast<Host*>(context);
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    uint8_t records[1000];
    int32_t count = 0;
    if (host->answer && block != nullptr && wParam <= sizeof records &&
        GetRealTimeRecord(block, static_cast<int32_t>(wParam), records, &count) == VELK_OK &&
        count > 0) {
        uint8_t reply[64] = {};
        std::copy(block, block + std::min<size_t>(wParam, 7), reply);
        int32_t size = sizeof reply;
        if (PackResponseByte(reply, &size, records, 4) == VELK_OK)
            SendRealTimeResponse(reply, size);
    }
    VelkLocalFree(block);
    ++host->told;
    return 0;
}

// Pumps the host's messages until done is set.
void PumpUntil(const std::atomic<bool>& done) {
    while (!done) {
        VelkWaitMessage(5);
        VelkPumpMessages();
    }
    VelkPumpMessages();
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

CallerOptions Honest(uint16_t port, uint32_t sequence) {
    CallerOptions o;
    o.port = port;
    o.sequence = sequence;
    o.address = static_cast<uint16_t>(1 + sequence % 60000);
    o.expectEcho = true;
    o.timeoutMs = 60000;
    return o;
}

struct Served {
    int calls = 0;
    int lost = 0;
    int wrong = 0;
    double seconds = 0;
};

void Count(const CallResult& r, std::atomic<int>& lost, std::atomic<int>& wrong) {
    if (r.wrongAnswer)
        ++wrong;
    else if (!r.answersRecord)
        ++lost;
}

Served OneAtATime(uint16_t port) {
    Served s;
    s.calls = kSequentialCalls;
    std::atomic<bool> done{false};
    std::atomic<int> lost{0}, wrong{0};
    const auto start = Clock::now();
    std::thread caller([&] {
        for (int i = 0; i < kSequentialCalls; ++i)
            Count(velk::termsim::Call(Honest(port, static_cast<uint32_t>(i))), lost, wrong);
        done = true;
    });
    PumpUntil(done);
    caller.join();
    s.seconds = Seconds(Clock::now() - start);
    s.lost = lost;
    s.wrong = wrong;
    return s;
}

Served AtOnce(uint16_t port, int callers) {
    Served s;
    s.calls = callers;
    std::atomic<int> lost{0}, wrong{0};
    std::atomic<int> left{callers};
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            Count(velk::termsim::Call(Honest(port, static_cast<uint32_t>(1000 + i))), lost, wrong);
            if (--left == 0) done = true;
        });
    }
    PumpUntil(done);
    for (auto& t : threads)
        t.join();
    s.seconds = Seconds(Clock::now() - start);
    s.lost = lost;
    s.wrong = wrong;
    return s;
}

void PrintServed(const char* what, const Served& s) {
    std::printf("  %-28s %6.0f connections/s   %d calls, answers lost %d, to the wrong"
                " terminal %d\n",
                what, s.seconds > 0 ? s.calls / s.seconds : 0.0, s.calls, s.lost, s.wrong);
}

struct Side {
    double perSecond = 0, medianMs = 0, p95Ms = 0;
    int lost = 0, wrong = 0;
};

Side SideOf(const velk::bench::CrowdResult& r) {
    Side s;
    s.perSecond = r.seconds > 0 ? r.own / r.seconds : 0;
    s.medianMs = r.medianMs;
    s.p95Ms = r.p95Ms;
    s.lost = r.lost;
    s.wrong = r.wrong;
    return s;
}

// The median round of each figure, the failures of every round.
Side MedianSide(const std::vector<Side>& rounds) {
    Side m;
    std::vector<double> perSecond, median, p95;
    for (const Side& s : rounds) {
        perSecond.push_back(s.perSecond);
        median.push_back(s.medianMs);
        p95.push_back(s.p95Ms);
        m.lost += s.lost;
        m.wrong += s.wrong;
    }
    m.perSecond = Median(perSecond);
    m.medianMs = Median(median);
    m.p95Ms = Median(p95);
    return m;
}

// The same crowd against the library (its host pumping on this thread) and
// against the anchor, in turn. Returns the answers lost or wrong.
int BesideAnchor(uint16_t port, int atOnce, uint32_t& sequence) {
    const int calls = std::max(5000, 3 * atOnce);
    velk::bench::EpollAnchor anchor;
    if (!anchor.Start()) {
        std::printf("  the anchor could not start\n");
        return 1;
    }
    std::vector<Side> library, plain;
    // In turn, each side first in every other round, so neither always
    // meets what the other leaves behind (connections still closing).
    for (int round = 0; round < kAnchorRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                plain.push_back(
                    SideOf(velk::bench::RunCrowd(anchor.Port(), calls, atOnce, sequence)));
            } else {
                std::atomic<bool> done{false};
                velk::bench::CrowdResult r;
                std::thread crowd([&] {
                    r = velk::bench::RunCrowd(port, calls, atOnce, sequence);
                    done = true;
                });
                PumpUntil(done);
                crowd.join();
                library.push_back(SideOf(r));
            }
            sequence += static_cast<uint32_t>(calls);
        }
    }
    anchor.Stop();
    const Side l = MedianSide(library), a = MedianSide(plain);
    std::printf("  %5d at once (%d calls, median of %d rounds)\n", atOnce, calls, kAnchorRounds);
    std::printf("    library  %6.0f connections/s   median %7.1f ms   p95 %7.1f ms   lost %d,"
                " wrong %d\n",
                l.perSecond, l.medianMs, l.p95Ms, l.lost, l.wrong);
    std::printf("    anchor   %6.0f connections/s   median %7.1f ms   p95 %7.1f ms   lost %d,"
                " wrong %d\n",
                a.perSecond, a.medianMs, a.p95Ms, a.lost, a.wrong);
    std::printf("    ratio    throughput %.2fx (goal >= 0.9)   median answer %.2fx (goal <= 1.2)\n",
                a.perSecond > 0 ? l.perSecond / a.perSecond : 0.0,
                a.medianMs > 0 ? l.medianMs / a.medianMs : 0.0);
    return l.lost + l.wrong;
}

// Hostile peers of every kind in turn; then honest callers one after another
// while the peers hold their connections. Returns the answers lost or wrong.
int BehindHostile(uint16_t port, int peers) {
    static const CallerBehaviour kKinds[] = {CallerBehaviour::SendNothing, CallerBehaviour::Stall,
                                             CallerBehaviour::Flood, CallerBehaviour::NeverRead,
                                             CallerBehaviour::CloseAtOnce};
    const int acceptedBefore = VelkServerCount(VELK_SERVER_ACCEPTED);
    std::vector<std::thread> hostile;
    for (int i = 0; i < peers; ++i) {
        CallerOptions o;
        o.port = port;
        o.behaviour = kKinds[i % 5];
        o.floodBytes = 256 * 1024;
        o.holdMs = static_cast<int>(kWaitMs);
        o.timeoutMs = 60000;
        hostile.emplace_back([o] { velk::termsim::Call(o); });
    }
    // Until every peer has been accepted.
    const auto guard = Clock::now() + std::chrono::seconds(30);
    while (VelkServerCount(VELK_SERVER_ACCEPTED) - acceptedBefore < peers && Clock::now() < guard) {
        VelkWaitMessage(5);
        VelkPumpMessages();
    }
    std::atomic<bool> done{false};
    std::atomic<int> lost{0}, wrong{0};
    std::vector<double> delays;
    std::thread caller([&] {
        for (int i = 0; i < kHonestCalls; ++i) {
            const CallResult r = velk::termsim::Call(Honest(port, static_cast<uint32_t>(5000 + i)));
            Count(r, lost, wrong);
            delays.push_back(r.answerMs);
        }
        done = true;
    });
    PumpUntil(done);
    caller.join();
    const double slowest = *std::max_element(delays.begin(), delays.end());
    std::printf("  behind %3d hostile connections  median %6.2f ms   slowest %6.2f ms   (%d calls;"
                " lost %d, wrong %d; goal <= 100 ms)\n",
                peers, Median(delays), slowest, kHonestCalls, lost.load(), wrong.load());
    // The peers end once their connections do (the wait time, or their hold).
    std::atomic<bool> peersDone{false};
    std::thread joiner([&] {
        for (auto& t : hostile)
            t.join();
        peersDone = true;
    });
    PumpUntil(peersDone);
    joiner.join();
    return lost + wrong;
}

// Starts a caller whose answer the host holds back, and waits until the host
// has been told of it.
std::thread WaitingCaller(uint16_t port, Host& host) {
    const int before = host.told;
    std::thread caller([port] {
        CallerOptions o;
        o.port = port;
        velk::termsim::Call(o);
    });
    while (host.told == before) {
        VelkWaitMessage(5);
        VelkPumpMessages();
    }
    return caller;
}

// Room for a thousand connections at once on both ends: the soft limit on
// descriptors goes up to the hard one.
void RaiseDescriptorLimit() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
    }
}

// The settings file that lets the session serve kMaxConnections at once.
std::string WriteSettings() {
    char path[] = "/tmp/velkbench_settingsXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const std::string text = "server_max_connections = " + std::to_string(kMaxConnections) + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? path : "";
}

} // namespace

int ServerModeBench() {
    RaiseDescriptorLimit();
    const std::string settings = WriteSettings();
    if (!settings.empty()) setenv("VELK100_SETTINGS", settings.c_str(), 1);
    Host host;
    const VelkWnd wnd = VelkCreateWindow(&HostProc, &host);
    const int32_t opened = OpenVelk(wnd, 1);
    if (!settings.empty()) {
        unsetenv("VELK100_SETTINGS");
        std::remove(settings.c_str());
    }
    if (opened != 1) return 1;
    SetWaitTime(kWaitMs);
    const uint16_t port = velk::termsim::FreeLoopbackPort();
    std::printf("\n4. Server mode on loopback port %u: callers with a real-time record, a host\n"
                "   that answers from its window procedure (at most %d connections at once)\n",
                port, kMaxConnections);
    int failures = 0;
    if (port == 0 || StartServerListen(0, port) != 1) {
        std::printf("  StartServerListen failed\n");
        CloseVelk();
        VelkDestroyWindow(wnd);
        return 1;
    }
    const Served one = OneAtATime(port);
    PrintServed("one caller at a time", one);
    const Served two = AtOnce(port, 200);
    PrintServed("200 callers at once", two);
    const Served thousand = AtOnce(port, 1000);
    PrintServed("1,000 callers at once", thousand);
    failures += one.lost + one.wrong + two.lost + two.wrong + thousand.lost + thousand.wrong;

    std::printf("  the same callers from one crowd, against the library and against a plain\n"
                "  epoll server beside it (the anchor):\n");
    uint32_t sequence = 100000;
    const int acceptedBefore = VelkServerCount(VELK_SERVER_ACCEPTED);
    failures += BesideAnchor(port, 1000, sequence);
    failures += BesideAnchor(port, 4000, sequence);
    std::printf("  (library: accepted %d, refused over the limit %d)\n",
                VelkServerCount(VELK_SERVER_ACCEPTED) - acceptedBefore,
                VelkServerCount(VELK_SERVER_REFUSED));

    std::printf("  an honest caller behind hostile connections (silent, stalled mid-frame,\n"
                "  flooding, never reading, connecting and closing; wait time %u ms):\n",
                kWaitMs);
    failures += BehindHostile(port, 20);
    failures += BehindHostile(port, 500);
    std::printf("  refused over the limit %d, empty %d, unanswered within the wait time %d\n",
                VelkServerCount(VELK_SERVER_REFUSED), VelkServerCount(VELK_SERVER_EMPTY),
                VelkServerCount(VELK_SERVER_TIMED_OUT));

    std::printf("\n5. Ending server mode while a connection waits for its answer (wait time\n"
                "   10000 ms, the host holds its answer back)\n");
    host.answer = false;
    SetWaitTime(10000);
    std::thread caller = WaitingCaller(port, host);
    auto start = Clock::now();
    StopServerListen();
    const double stopMs = Ms(Clock::now() - start);
    caller.join();
    std::printf("  StopServerListen                   %8.1f ms  (%.1f ms beyond its fixed %d ms"
                " pause)\n",
                stopMs, stopMs - kStopPauseMs, kStopPauseMs);

    if (StartServerListen(0, port) != 1) {
        std::printf("  StartServerListen failed\n");
        ++failures;
    } else {
        caller = WaitingCaller(port, host);
        start = Clock::now();
        CloseVelk();
        const double closeMs = Ms(Clock::now() - start);
        caller.join();
        std::printf("  CloseVelk                          %8.1f ms\n", closeMs);
    }
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    return failures;
}
