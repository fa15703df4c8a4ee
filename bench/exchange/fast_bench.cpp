/*
 * Runs section 8 of velkbench on three simulated terminals, each on its own pseudo-terminal: one
 * for the flat API, one for raw writes and reads with no library, and one for a handle session.
 * ReadCardSN round trips are timed after both session options are switched on, in rounds that
 * alternate a direct exchange with a library call. Resident memory is sampled before opening,
 * after a first command, after the options and after the handle session. The card flow is then
 * timed with the options on, and with them off at read intervals of 100 ms and 1 ms; the host
 * routes replies only in the two runs with the options off.
 */
#include "fast_bench.h"

#include "reply_router.h"
#include "simulator.h"
#include "timing.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using velk::bench::Clock;
using velk::bench::Median;
using velk::bench::Micros;
using velk::host::ReplyRouter;
using velk::termsim::MifareCard;
using velk::termsim::Simulator;
using velk::termsim::Terminal;

namespace {

constexpr int32_t kAddress = 1;
constexpr int kRounds = 300;
constexpr int kFlowRounds = 5;
const uint8_t kReadCardSN[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x06, 0x06, 0x00};
// The direct round trip reads until this many bytes have come; it does not parse the reply's
// length.
constexpr size_t kReplySize = 15;

// A raw line to a second simulator, for the direct round trip.
int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops the line discipline from echoing or rewriting bytes, so what is read is
    // exactly what the simulator wrote; the non-blocking open leaves all waiting to poll.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The request written and the whole reply read on the line, no library;
// microseconds, or a negative value when the reply did not come.
double DirectRoundTrip(int fd) {
    uint8_t buf[64];
    const auto start = Clock::now();
    if (write(fd, kReadCardSN, sizeof kReadCardSN) != sizeof kReadCardSN) return -1;
    size_t got = 0;
    // Each read may return only part of the reply. poll waits up to 1 s for more, and a timeout or
    // poll error gives -1 for the whole trip.
    while (got < kReplySize) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return -1;
        const ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return Micros(Clock::now() - start);
}

// The host: routes replies only while it is asked to.
struct Host {
    ReplyRouter* router = nullptr;
    // While route is false, HostProc only frees the blocks it is handed, so the host does no work
    // with the bytes.
    bool route = false;
};

intptr_t HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* host = static_cast<Host*>(context);
    auto* block = reinterpret_cast<uint8_t*>(lParam);
    // VelkLocalFree runs after OnHostData returns, whether or not the block was routed.
    if (block != nullptr && host->route) host->router->OnHostData(block, wParam);
    VelkLocalFree(block);
    return 0;
}

// Rounds of the direct round trip and one library's taken in turn, so that
// both see the same load on the machine: the flat API's (session == nullptr)
// or the handle session's.
void RoundTrips(int rawFd, VelkSession* session, int rounds, std::vector<double>& direct,
                std::vector<double>& library, int& failures) {
    uint8_t sn[6];
    for (int i = 0; i < rounds; ++i) {
        // A failed direct trip is left out of its series without counting as a failure; only
        // library calls add to failures.
        const double d = DirectRoundTrip(rawFd);
        if (d >= 0) direct.push_back(d);
        const auto start = Clock::now();
        // Only the library call is timed, not the direct trip before it.
        const int32_t r = session == nullptr ? ReadCardSN(kAddress, sn)
                                             : VelkSessionReadCardSN(session, kAddress, sn);
        const auto end = Clock::now();
        if (r != VELK_OK) {
            ++failures;
            continue;
        }
        library.push_back(Micros(end - start));
    }
}

// Resident memory of this process, in MB.
double ResidentMb() {
    // /proc/self/statm gives total and resident sizes in pages; the resident count times the page
    // size is the figure, and a failed read gives 0.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// InitCard + WriteCard + ReadCard on a blank card; milliseconds per flow.
std::vector<double> CardFlows(Simulator& sim, int& failures) {
    std::vector<double> times;
    const std::vector<uint8_t> record(116, 0);
    std::vector<uint8_t> back(116);
    for (int i = 0; i < kFlowRounds; ++i) {
        // A fresh MifareCard makes every flow start from a blank card, so each round does the same
        // work.
        sim.WithTerminal([](Terminal& t) { t.Card() = MifareCard(); });
        uint8_t sn6[6] = {};
        if (ReadCardSN(kAddress, sn6) != VELK_OK) {
            ++failures;
            continue;
        }
        // The serial number is the first four of the six bytes, least significant first: 01 02 03
        // 04 gives 0x04030201.
        const uint32_t sn = static_cast<uint32_t>(sn6[0] | sn6[1] << 8 | sn6[2] << 16) |
                            static_cast<uint32_t>(sn6[3]) << 24;
        // The clock starts after ReadCardSN, so only InitCard, WriteCard and ReadCard are timed.
        const auto start = Clock::now();
        const bool ok = InitCard(kAddress, sn) == VELK_OK &&
                        WriteCard(kAddress, sn, record.data()) == VELK_OK &&
                        ReadCard(kAddress, sn, back.data()) == VELK_OK;
        const auto end = Clock::now();
        if (!ok) {
            ++failures;
            continue;
        }
        times.push_back(Micros(end - start) / 1e3);
    }
    return times;
}

bool Restart(const Simulator& sim, uint32_t intervalMs) {
    StopComm();
    // The read interval is changed while the line is closed, and the line is then reopened with
    // it.
    SetReadIntervalTime(intervalMs);
    return StartComm(sim.LinePath().c_str(), "115200,n,8,0") == 1;
}

void SetOptions(int value) {
    VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, value);
    VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, value);
}

} // namespace

int FastSerialBench() {
    Simulator sim;       // the library's terminal
    Simulator rawSim;    // the direct round trip's, on a line of its own
    Simulator handleSim; // the handle session's
    if (!sim.Start() || !rawSim.Start() || !handleSim.Start()) {
        std::fprintf(stderr, "velkbench: cannot start the terminal simulator\n");
        return 1;
    }
    std::printf("\n8. Fast serial commands: reply assembly and frame-end delivery on\n");
    // The raw line is opened once and reused. If rawFd is negative, every direct trip fails and
    // both direct series stay empty.
    const int rawFd = OpenRaw(rawSim.LinePath());

    Host host;
    const VelkWnd wnd = VelkCreateWindow(&HostProc, &host);
    ReplyRouter router(wnd);
    host.router = &router;
    int failures = 0;
    // Resident memory before OpenVelk is the baseline for the three deltas printed later.
    const double before = ResidentMb();
    if (OpenVelk(wnd, 0) != 1 || StartComm(sim.LinePath().c_str(), "115200,n,8,0") != 1) {
        std::fprintf(stderr, "velkbench: no serial session\n");
        return 1;
    }
    SetWaitTime(2000);
    uint8_t sn[6];
    // One command runs before each sample, so first-use allocations are included in the figure.
    ReadCardSN(kAddress, sn);
    const double plain = ResidentMb();
    // Both options on, the default read interval (100 ms), a host that does
    // nothing with the bytes.
    SetOptions(1);
    ReadCardSN(kAddress, sn);
    const double withOptions = ResidentMb();
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    VelkSessionSetWaitTime(session, 2000);
    if (session == nullptr ||
        VelkSessionStartComm(session, handleSim.LinePath().c_str(), "115200,n,8,0") != 1) {
        std::fprintf(stderr, "velkbench: no handle session\n");
        VelkSessionClose(session);
        session = nullptr;
    }
    if (session != nullptr) VelkSessionReadCardSN(session, kAddress, sn);
    const double withHandle = ResidentMb();
    std::vector<double> directFlat, flatTimes, directHandle, handleTimes;
    // Twenty rounds warm both paths up; their times are discarded, but their failures still count.
    RoundTrips(rawFd, nullptr, 20, directFlat, flatTimes, failures); // warm-up
    directFlat.clear();
    flatTimes.clear();
    RoundTrips(rawFd, nullptr, kRounds, directFlat, flatTimes, failures);
    if (session != nullptr) {
        RoundTrips(rawFd, session, 20, directHandle, handleTimes, failures); // warm-up
        directHandle.clear();
        handleTimes.clear();
        RoundTrips(rawFd, session, kRounds, directHandle, handleTimes, failures);
    }
    if (rawFd >= 0) close(rawFd);
    VelkSessionClose(session);
    const double direct = Median(directFlat);
    const double fast = Median(flatTimes);
    const double directH = Median(directHandle);
    const double handle = Median(handleTimes);
    std::printf("  ReadCardSN round trip, median of %d, each library in turn with the direct one\n",
                kRounds);
    std::printf("    direct on the pseudo-terminal            %8.1f us\n", direct);
    std::printf("    library, options on (interval 100 ms)    %8.1f us\n", fast);
    if (direct > 0)
        std::printf("    ratio library / direct                   %8.2f\n", fast / direct);
    std::printf("    direct on the pseudo-terminal            %8.1f us\n", directH);
    std::printf("    handle session (calling thread)          %8.1f us\n", handle);
    if (directH > 0)
        std::printf("    ratio handle session / direct            %8.2f   (goal <= 1.3)\n",
                    handle / directH);
    std::printf("  Resident memory of an open serial session (one command run)\n");
    std::printf("    flat session, options off                %8.2f MB\n", plain - before);
    std::printf("    options switched on: more by             %8.2f MB   (goal <= 0.5)\n",
                withOptions - plain);
    std::printf("    a handle session besides                 %8.2f MB\n",
                withHandle - withOptions);

    // The card issuing flow: nine exchanges for InitCard and WriteCard, then
    // ReadCard's, each waiting for its reply.
    std::printf("  InitCard + WriteCard + ReadCard on a blank card, median of %d\n", kFlowRounds);
    // The options are still on and host.route is false for this run.
    const double on = Median(CardFlows(sim, failures));
    SetOptions(0);
    host.route = true;
    const double off100 = Median(CardFlows(sim, failures));
    double off1 = 0;
    // If the restart with a 1 ms interval fails, off1 stays 0 and is printed as 0.
    if (Restart(sim, 1)) off1 = Median(CardFlows(sim, failures));
    std::printf("    options off, host routes, interval 100 ms %8.1f ms\n", off100);
    std::printf("    options off, host routes, interval 1 ms   %8.1f ms\n", off1);
    std::printf("    options on, interval 100 ms               %8.1f ms\n", on);
    // Printed only when the on median is positive: 400 ms off over 40 ms on prints 10.0.
    if (on > 0) std::printf("    off (100 ms) / on                         %8.1f\n", off100 / on);

    // The line and the library are closed first, then the window's queue is pumped and the window
    // destroyed, so blocks already posted reach HostProc and are freed.
    StopComm();
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    sim.Stop();
    rawSim.Stop();
    handleSim.Stop();
    if (failures != 0) std::printf("  %d commands failed\n", failures);
    // Returns the failure count, which main adds into its exit status.
    return failures;
}
