// velkbench: figures for the serial exchange against the terminal simulator.
//  1. Round trip of ReadCardSN through the library, against the same request
//     and reply written and read directly on the pseudo-terminal.
//  2. Processor time used while a command waits 3 s for a reply that never comes.
//  3. Heap allocations per command in steady state.
//  4-5. Server mode: connections per second, an honest caller behind hostile
//       connections, the time a stop takes (server_bench.cpp).
//  6-7. A configuration command over the TCP client (network_bench.cpp).
//  8. Fast serial commands: the session options on and off (fast_bench.cpp).
//  9. Fetching 10,000 records over TCP (records_bench.cpp).
#include "alloc_counter.h"
#include "bare_options.h"
#include "fast_bench.h"
#include "network_bench.h"
#include "records_bench.h"
#include "reply_router.h"
#include "server_bench.h"
#include "simulator.h"
#include "timing.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using velk::bench::Clock;
using velk::bench::Micros;
using velk::host::ReplyRouter;
using velk::termsim::Simulator;

namespace {

constexpr int32_t kAddress = 1;
constexpr int kRounds = 300;
const uint8_t kReadCardSN[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x06, 0x06, 0x00};
constexpr size_t kReplySize = 15; // 6 data bytes

// Summary figures of one series, in microseconds.
struct Stats {
    double median = 0, mean = 0, p95 = 0;
};
// Takes the vector by value so it can sort its own copy, and an empty series gives all zeros. The
// median is element size/2 and p95 is element size*95/100: for 300 rounds, elements 150 and 285.
Stats Summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    for (double x : v)
        s.mean += x;
    s.mean /= static_cast<double>(v.size());
    s.median = v[v.size() / 2];
    s.p95 = v[v.size() * 95 / 100];
    return s;
}

// Writes the request on the line and reads the whole reply, no library involved.
std::vector<double> DirectRoundTrips(const std::string& path, int rounds) {
    std::vector<double> times;
    // Opened non-blocking and in raw mode, so poll does the waiting and bytes arrive unchanged.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return times;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    uint8_t buf[64];
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (write(fd, kReadCardSN, sizeof kReadCardSN) != sizeof kReadCardSN) break;
        size_t got = 0;
        while (got < kReplySize) {
            pollfd p{fd, POLLIN, 0};
            // A second without data, or a poll error, ends the whole series: later rounds are not
            // run, so fewer than rounds times can come back.
            if (poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = read(fd, buf + got, sizeof buf - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        if (got < kReplySize) break;
        times.push_back(Micros(Clock::now() - start));
    }
    close(fd);
    return times;
}

// This host always hands blocks on to the router; unlike section 8's host, it has no switch to
// stop routing.
struct Host {
    ReplyRouter* router = nullptr;
};

intptr_t HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    // VelkLocalFree is called after routing in every case, including when the block is null.
    if (block != nullptr) static_cast<Host*>(context)->router->OnHostData(block, wParam);
    VelkLocalFree(block);
    return 0;
}

// Only successful calls are timed. Each failure bumps *failures and leaves no time, so the series
// can be shorter than rounds.
std::vector<double> LibraryRoundTrips(int rounds, int* failures) {
    std::vector<double> times;
    uint8_t sn[6];
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const int32_t r = ReadCardSN(kAddress, sn);
        const auto end = Clock::now();
        if (r != VELK_OK) {
            ++*failures;
            continue;
        }
        times.push_back(Micros(end - start));
    }
    return times;
}

// User plus system time, in milliseconds, of the process (RUSAGE_SELF) or of the calling thread
// (RUSAGE_THREAD): 1 s and 250000 us give 1250 ms.
double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void PrintStats(const char* what, const Stats& s, size_t n) {
    std::printf("  %-38s median %8.1f us   mean %8.1f us   p95 %8.1f us   (%zu rounds)\n", what,
                s.median, s.mean, s.p95, n);
}

} // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: velkbench\n"
        "Measures the library's serial exchange against a simulated terminal: round trip,\n"
        "processor time of an idle wait, allocations per command. Build without sanitizers.\n";
    if (const int rc = velk::tools::CheckBareOptions(argc, argv, kUsage); rc >= 0) return rc;
    // Marked before anything else runs, so every allocation made on this thread counts as host,
    // and allocations on every other thread count as other.
    bench::MarkHostThread();
    Simulator sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "velkbench: cannot start the terminal simulator\n");
        return 1;
    }
    std::printf("velkbench: ReadCardSN against the terminal simulator on %s\n\n",
                sim.LinePath().c_str());

    // 1. Direct on the line first, while the library has not opened it.
    const Stats direct = Summarise(DirectRoundTrips(sim.LinePath(), kRounds));

    Host host;
    const VelkWnd wnd = VelkCreateWindow(&HostProc, &host);
    ReplyRouter router(wnd);
    host.router = &router;
    // Without a session the bench cannot go on; this exit prints nothing.
    if (OpenVelk(wnd, 0) != 1) return 1;
    // The 1 ms read interval is set before StartComm, keeping the library's added wait small for
    // section 1.
    SetReadIntervalTime(1);
    if (StartComm(sim.LinePath().c_str(), "115200,n,8,0") != 1) {
        std::fprintf(stderr, "velkbench: StartComm failed\n");
        return 1;
    }
    SetWaitTime(2000);
    int failures = 0;
    // Twenty warm-up rounds are thrown away; their failures still count.
    LibraryRoundTrips(20, &failures); // warm-up
    const auto libTimes = LibraryRoundTrips(kRounds, &failures);
    const Stats lib = Summarise(libTimes);
    std::printf("1. Round trip\n");
    PrintStats("direct on the pseudo-terminal", direct, static_cast<size_t>(kRounds));
    PrintStats("through the library (interval 1 ms)", lib, libTimes.size());
    if (direct.median > 0)
        std::printf("  ratio library / direct (median)    %.1f\n", lib.median / direct.median);
    std::printf("  the library's share is the serial reader's read interval (the quiet time\n"
                "  that ends a received chunk) plus two thread hand-overs each way.\n");
    StopComm();
    // The default 100 ms interval is measured over only 10 rounds, since each trip carries the
    // longer interval; afterwards the line is reopened at 1 ms for the sections that follow.
    SetReadIntervalTime(100);
    StartComm(sim.LinePath().c_str(), "115200,n,8,0");
    const auto defTimes = LibraryRoundTrips(10, &failures);
    PrintStats("through the library (default 100 ms)", Summarise(defTimes), defTimes.size());
    StopComm();
    SetReadIntervalTime(1);
    StartComm(sim.LinePath().c_str(), "115200,n,8,0");

    // 2. Waiting for a reply that never comes.
    sim.SetFaults({.silent = true});
    // The simulator is now silent, so ReadCardSN can only return when this 3000 ms wait runs out,
    // and nearly all of the wall time is idle waiting.
    SetWaitTime(3000);
    const double procBefore = CpuMs(RUSAGE_SELF);
    const double threadBefore = CpuMs(RUSAGE_THREAD);
    const auto waitStart = Clock::now();
    uint8_t sn[6];
    const int32_t r = ReadCardSN(kAddress, sn);
    const double wallMs = Micros(Clock::now() - waitStart) / 1e3;
    const double procMs = CpuMs(RUSAGE_SELF) - procBefore;
    const double threadMs = CpuMs(RUSAGE_THREAD) - threadBefore;
    std::printf("\n2. A command waiting %.0f ms for a reply that never comes (result %d)\n", wallMs,
                r);
    // Shares are taken of wall time: 3 ms of processor time over a 3000 ms wait prints 0.100%.
    std::printf("  processor time, calling thread    %8.2f ms  (%.3f%% of the wait)\n", threadMs,
                100.0 * threadMs / wallMs);
    std::printf("  processor time, whole process     %8.2f ms  (%.3f%% of the wait)\n", procMs,
                100.0 * procMs / wallMs);
    sim.ClearFaults();
    // Faults are cleared and the wait restored before section 3, so the counted commands get
    // replies.
    SetWaitTime(2000);

    // 3. Heap allocations per command.
    std::printf("\n3. Heap allocations per ReadCardSN in steady state\n");
    if (!bench::AllocCountingAvailable()) {
        std::printf("  not counted: built with a sanitizer, which owns the allocator\n");
    } else {
        // Fifty rounds run first, so the counts cover steady state rather than first-use growth.
        LibraryRoundTrips(50, &failures);
        constexpr int kCounted = 200;
        const auto before = bench::AllocationsSoFar();
        LibraryRoundTrips(kCounted, &failures);
        const auto after = bench::AllocationsSoFar();
        // The counters only grow, so their difference over kCounted commands gives allocations per
        // command: 600 host allocations over 200 commands prints 3.00. Failed commands are
        // included in the count.
        const double host = static_cast<double>(after.host - before.host) / kCounted;
        const double other = static_cast<double>(after.other - before.other) / kCounted;
        std::printf("  calling (host) thread             %6.2f\n", host);
        std::printf("  other threads (serial, simulator) %6.2f\n", other);
        std::printf("  the blocks the message protocol itself needs are the request block\n"
                    "  (host thread), each received chunk (serial reader) and the reply frame\n"
                    "  handed to the session (host thread).\n");
    }

    // The serial session and the window are closed before the other sections, each of which opens
    // sessions of its own.
    StopComm();
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    sim.Stop();
    // Each section returns its failed-command count, and any failure anywhere makes the exit
    // status 1.
    failures += ServerModeBench();
    failures += RunNetworkBench();
    failures += FastSerialBench();
    failures += RecordsFetchBench();
    if (failures != 0) std::printf("\n%d commands failed\n", failures);
    return failures == 0 ? 0 : 1;
}
