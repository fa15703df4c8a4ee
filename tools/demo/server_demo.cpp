// velkdemo, server mode: the library listens on a free loopback port; the
// terminal simulator calls in as a network terminal with a real-time record
// frame; the host window reads the record with GetRealTimeRecord and answers
// with PackResponseByte + SendRealTimeResponse; both sides print what they
// saw. Then two awkward callers: one that sends its frame in pieces, one that
// closes at once (the host is not told of it).
#include "server_demo.h"
#include "demo_util.h"

#include "caller.h"
#include "velk100.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

using velk::termsim::CallerBehaviour;
using velk::termsim::CallerOptions;
using velk::termsim::CallResult;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kGuardMs = 15000;

struct ServerHost {
    int told = 0;
    int surprises = 0;
};

// The host window: every WM_HOST_DATA is a terminal's message; a record frame
// is answered at once with status 0.
intptr_t ServerHostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* host = static_cast<ServerHost*>(context);
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    ++host->told;
    std::printf("host  WM_HOST_DATA, %zu bytes: %s\n", static_cast<size_t>(wParam),
                Hex(block, wParam).c_str());
    if (wParam > 0 && wParam <= 1000) {
        uint8_t records[1000] = {};
        int32_t count = 0;
        const int32_t r = GetRealTimeRecord(block, static_cast<int32_t>(wParam), records, &count);
        std::printf("host  GetRealTimeRecord -> result %d, %d record(s)%s%s\n", r, count,
                    count > 0 ? ": " : "", count > 0 ? Hex(records, 28).c_str() : "");
        if (r == VELK_OK && count > 0) {
            uint8_t answer[64] = {};
            for (int i = 0; i < 7; ++i)
                answer[i] = block[i];
            int32_t size = sizeof answer;
            const uint8_t status[1] = {0x00};
            const int32_t p = PackResponseByte(answer, &size, status, 1);
            // Answers the message this thread read: GetRealTimeRecord above read the block.
            const int32_t s = SendRealTimeResponse(answer, size);
            std::printf("host  PackResponseByte -> result %d; SendRealTimeResponse(%s) -> %d\n", p,
                        Hex(answer, static_cast<size_t>(size)).c_str(), s);
            if (p != VELK_OK || s != size) ++host->surprises;
        } else {
            ++host->surprises;
        }
    }
    VelkLocalFree(block);
    return 0;
}

// One call from the simulator while the host window handles its messages.
CallResult CallIn(const CallerOptions& o, ServerHost& host, int expectTold) {
    auto call = std::async(std::launch::async, [o] { return velk::termsim::Call(o); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
           host.told < expectTold) {
        if (std::chrono::steady_clock::now() > deadline) break;
        VelkWaitMessage(10);
        VelkPumpMessages();
    }
    return call.get();
}

} // namespace

int ServerModeDemo() {
    std::printf("\n== Server mode: a network terminal calls the host ==\n");
    ServerHost host;
    const VelkWnd wnd = VelkCreateWindow(&ServerHostProc, &host);
    int surprises = 0;
    if (OpenVelk(wnd, 1) != 1) return 1;
    SetWaitTime(3000);
    const uint16_t port = velk::termsim::FreeLoopbackPort();
    const int32_t started = StartServerListen(0, port);
    std::printf("StartServerListen(port %u) -> %d\n", port, started);
    if (started != 1) {
        CloseVelk();
        VelkDestroyWindow(wnd);
        return 1;
    }

    struct Caller {
        const char* what;
        CallerBehaviour behaviour;
        bool answered; // expects a sound answer
    } callers[] = {
        {"sends its record frame", CallerBehaviour::Record, true},
        {"sends its record frame in 3 pieces", CallerBehaviour::Pieces, true},
        {"connects and closes at once", CallerBehaviour::CloseAtOnce, false},
    };
    for (const Caller& c : callers) {
        CallerOptions o;
        o.port = port;
        o.behaviour = c.behaviour;
        o.sequence = static_cast<uint32_t>(host.told + 1);
        o.timeoutMs = kGuardMs;
        const Bytes frame = velk::termsim::CallerMessage(o);
        if (c.behaviour == CallerBehaviour::CloseAtOnce)
            std::printf("\nterminal %s\n", c.what);
        else
            std::printf("\nterminal %s: %s\n", c.what, Hex(frame.data(), frame.size()).c_str());
        // A terminal that closes without sending is no message: the host hears nothing.
        const int expectTold = host.told + (c.answered ? 1 : 0);
        const CallResult r = CallIn(o, host, expectTold);
        std::printf("terminal %s\n", velk::termsim::DescribeCall(r).c_str());
        const bool ok = host.told == expectTold &&
                        (c.answered ? r.answersRecord && r.end == velk::termsim::CallEnd::Closed
                                    : r.end == velk::termsim::CallEnd::LeftEarly);
        if (!ok) {
            std::printf("      <-- UNEXPECTED\n");
            ++surprises;
        }
    }
    StopServerListen();
    std::printf("\nStopServerListen: server mode off\n");
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    return surprises + host.surprises;
}
