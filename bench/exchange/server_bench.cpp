// velkbench, server mode: the library listens on a loopback port and the
// terminal simulator's callers call in, each with a real-time record frame.
//  4. Connections per second with a host that answers at once, one caller at
//     a time and 50 callers queued, with the count of answers lost.
//  5. StopServerListen and CloseVelk while a connection waits for its answer.
#include "server_bench.h"

#include "caller.h"
#include "velk100.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using velk::termsim::CallerOptions;
using velk::termsim::CallResult;

namespace {

constexpr int kSequentialCalls = 300;
constexpr int kQueued = 50;
constexpr int kQueuedRounds = 4;
constexpr int kStopPauseMs = 2000;

struct Host {
    bool answer = true;
    std::atomic<int> told{0};
};

// Answers a record frame with the record's first four bytes (the caller's
// sequence), so each caller can tell that the answer is its own.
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

bool OwnAnswer(const CallResult& r, uint32_t sequence) {
    if (!r.answersRecord || r.answer.size() != 13) return false;
    uint32_t got = 0;
    for (int i = 0; i < 4; ++i)
        got |= static_cast<uint32_t>(r.answer[7 + i]) << (8 * i);
    return got == sequence;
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

struct Served {
    int calls = 0;
    int lost = 0;
    double seconds = 0;
};

Served OneAtATime(uint16_t port) {
    Served s;
    s.calls = kSequentialCalls;
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    const auto start = Clock::now();
    std::thread caller([&] {
        for (int i = 0; i < kSequentialCalls; ++i) {
            CallerOptions o;
            o.port = port;
            o.sequence = static_cast<uint32_t>(i);
            if (!OwnAnswer(velk::termsim::Call(o), o.sequence)) ++lost;
        }
        done = true;
    });
    PumpUntil(done);
    caller.join();
    s.seconds = Seconds(Clock::now() - start);
    s.lost = lost;
    return s;
}

Served Queued(uint16_t port) {
    Served s;
    std::atomic<int> lost{0};
    const auto start = Clock::now();
    for (int round = 0; round < kQueuedRounds; ++round) {
        std::atomic<int> left{kQueued};
        std::atomic<bool> done{false};
        std::vector<std::thread> callers;
        for (int i = 0; i < kQueued; ++i) {
            callers.emplace_back([&, i] {
                CallerOptions o;
                o.port = port;
                o.sequence = static_cast<uint32_t>(round * kQueued + i);
                if (!OwnAnswer(velk::termsim::Call(o), o.sequence)) ++lost;
                if (--left == 0) done = true;
            });
        }
        PumpUntil(done);
        for (auto& t : callers)
            t.join();
        s.calls += kQueued;
    }
    s.seconds = Seconds(Clock::now() - start);
    s.lost = lost;
    return s;
}

void PrintServed(const char* what, const Served& s) {
    std::printf("  %-28s %6.0f connections/s   %d calls, answers lost %d\n", what,
                s.seconds > 0 ? s.calls / s.seconds : 0.0, s.calls, s.lost);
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

} // namespace

int ServerModeBench() {
    Host host;
    const VelkWnd wnd = VelkCreateWindow(&HostProc, &host);
    if (OpenVelk(wnd, 1) != 1) return 1;
    SetWaitTime(2000);
    const uint16_t port = velk::termsim::FreeLoopbackPort();
    std::printf("\n4. Server mode on loopback port %u: callers with a real-time record, a host\n"
                "   that answers at once from its window procedure\n",
                port);
    int failures = 0;
    if (port == 0 || StartServerListen(0, port) != 1) {
        std::printf("  StartServerListen failed\n");
        CloseVelk();
        VelkDestroyWindow(wnd);
        return 1;
    }
    const Served one = OneAtATime(port);
    PrintServed("one caller at a time", one);
    const Served queued = Queued(port);
    PrintServed("50 callers queued at once", queued);
    failures += one.lost + queued.lost;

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
