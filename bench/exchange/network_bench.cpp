/*
 * Measures, against the terminal simulator on loopback TCP, how long the library's ComminateTest
 * takes compared with sending the same request bytes over a plain socket. It does this first as
 * repeated round trips on one open connection, then as whole connect, command and disconnect
 * cycles. RunNetworkBench starts the simulator and times the plain socket before opening the
 * library. It then opens a default session through a window whose procedure frees each
 * WM_HOST_DATA block, and also counts heap allocations per command on the calling thread and on
 * other threads. Each timed series follows a discarded warm-up and is reported as a median, and
 * failed library commands are summed through one shared counter and returned.
 */
#include "network_bench.h"

#include "alloc_counter.h"
#include "simulator.h"
#include "timing.h"
#include "velk100.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using velk::bench::Clock;
using velk::bench::Median;
using velk::bench::Micros;

namespace {

constexpr int32_t kAddress = 1;
// Rounds in each timed round-trip series; the warm-ups use 20.
constexpr int kRounds = 500;
// ComminateTest to terminal 1, and the size of the terminal's answer.
const uint8_t kRequest[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x39, 0x39, 0x00};
constexpr size_t kReplySize = 18;

// The same request and reply on a plain loopback socket, no library involved.
std::vector<double> DirectRoundTrips(uint16_t port, int rounds) {
    // Left empty when the socket cannot be created or connected, so an empty result means no round
    // trip was made.
    std::vector<double> times;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // fd is checked here rather than right after socket(), so this one branch also closes a valid
    // descriptor whose connect failed.
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (fd >= 0) close(fd);
        return times;
    }
    // 64 bytes leaves room beyond the 18-byte reply, so a recv that returns more than the reply
    // cannot overrun; the extra bytes are ignored.
    uint8_t buf[64];
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short or
        // failed send ends the whole series.
        if (send(fd, kRequest, sizeof kRequest, MSG_NOSIGNAL) != sizeof kRequest) break;
        size_t got = 0;
        // TCP may split the reply, so recv repeats until at least kReplySize bytes have arrived.
        while (got < kReplySize) {
            pollfd p{fd, POLLIN, 0};
            // Waits at most 1000 ms per chunk; a timeout or poll error leaves got short.
            if (poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // An incomplete reply ends the series without recording its time, so times may hold fewer
        // than rounds entries.
        if (got < kReplySize) break;
        times.push_back(Micros(Clock::now() - start));
    }
    close(fd);
    return times;
}

// Times go to times when given (reserved beforehand, so counting allocations
// sees only the library's).
void LibraryRoundTrips(int rounds, int* failures, std::vector<double>* times = nullptr) {
    uint8_t out[8];
    for (int i = 0; i < rounds; ++i) {
        // end is taken before r is checked, so only the call itself is timed.
        const auto start = Clock::now();
        const int32_t r = ComminateTest(kAddress, out);
        const auto end = Clock::now();
        // A failed command is counted and the loop goes on, whereas the direct series stops at its
        // first failure.
        if (r != VELK_OK) {
            ++*failures;
            continue;
        }
        if (times) times->push_back(Micros(end - start));
    }
}

// A connection's whole life on a plain loopback socket: connect, the request,
// the reply, close. Microseconds per cycle.
std::vector<double> DirectCycles(uint16_t port, int rounds) {
    std::vector<double> times;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t buf[64];
    for (int i = 0; i < rounds; ++i) {
        // start comes before socket(), so each time covers creating the socket, connecting, the
        // exchange and the close.
        const auto start = Clock::now();
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        size_t got = 0;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
            send(fd, kRequest, sizeof kRequest, MSG_NOSIGNAL) == sizeof kRequest) {
            while (got < kReplySize) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 1000) <= 0) break;
                const ssize_t n = recv(fd, buf + got, sizeof buf - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
        }
        // Closed before the reply check, so a failed cycle does not leave its descriptor open.
        close(fd);
        if (got < kReplySize) break;
        times.push_back(Micros(Clock::now() - start));
    }
    return times;
}

// The same through the library: connect, cycle() (the command), disconnect.
template <class Connect, class Command, class Disconnect>
std::vector<double> LibraryCycles(int rounds, int* failures, Connect connect, Command command,
                                  Disconnect disconnect) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // command() runs only when connect() succeeded; disconnect() runs either way, so the next
        // cycle always begins unconnected.
        const bool ok = connect() && command() == VELK_OK;
        disconnect();
        if (!ok) {
            ++*failures;
            continue;
        }
        times.push_back(Micros(Clock::now() - start));
    }
    return times;
}

// Connect, one command, disconnect: a plain socket as the anchor, a handle
// session, and the default session with and without its fixed pauses.
void ConnectionLives(uint16_t port, int* failures) {
    constexpr int kCycles = 100;
    std::printf("\n   A connection's whole life: connect, ComminateTest, disconnect (%d times)\n",
                kCycles);
    // Warm-up, result discarded.
    DirectCycles(port, 10); // warm-up
    const double anchor = Median(DirectCycles(port, kCycles));
    uint8_t out[8];
    // Runs the cycle through the default session with no handle; it is called twice, once for each
    // setting of the pause option.
    const auto flat = [&] {
        return LibraryCycles(
            kCycles, failures, [&] { return ConnectTcpTerminal("127.0.0.1", port) == 1; },
            [&] { return ComminateTest(kAddress, out); }, [] { DisConnectTcpTerminal(); });
    };
    const double fixed = Median(flat());
    // The option is on only for the second run and is set back to 0 afterwards, so later
    // default-session use keeps its fixed pauses.
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    const double noPauses = Median(flat());
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 0);
    // If the handle session cannot be opened, handle stays 0 and its row prints 0.
    VelkSession* s = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    double handle = 0;
    if (s != nullptr) {
        // The same 2000 wait time that RunNetworkBench gives the default session, so the rows
        // compare alike.
        VelkSessionSetWaitTime(s, 2000);
        handle = Median(LibraryCycles(
            kCycles, failures,
            [&] { return VelkSessionConnectTcpTerminal(s, "127.0.0.1", port) == 1; },
            [&] { return VelkSessionComminateTest(s, kAddress, out); },
            [&] { VelkSessionDisConnectTcpTerminal(s); }));
        VelkSessionClose(s);
    }
    // The ratio is printed only when the anchor's median is above zero, which avoids dividing by
    // zero.
    const auto row = [anchor](const char* what, double us) {
        std::printf("  %-44s median %8.1f us", what, us);
        if (anchor > 0) std::printf("   ratio %5.2f", us / anchor);
        std::printf("\n");
    };
    row("plain loopback socket (the anchor)", anchor);
    row("handle session", handle);
    row("default session, VELK_OPTION_NO_FIXED_PAUSES", noPauses);
    row("default session (10 ms pause after closing)", fixed);
}

} // namespace

int RunNetworkBench() {
    velk::termsim::Simulator sim;
    if (!sim.StartTcp()) {
        std::fprintf(stderr, "velkbench: the simulator cannot listen on TCP\n");
        return 1;
    }
    std::printf("\n6. ComminateTest over TCP to the terminal simulator on 127.0.0.1:%u\n",
                sim.TcpPort());
    // The plain socket is measured before the library is opened.
    DirectRoundTrips(sim.TcpPort(), 20); // warm-up
    const std::vector<double> direct = DirectRoundTrips(sim.TcpPort(), kRounds);

    // The procedure frees each WM_HOST_DATA block with VelkLocalFree and ignores every other
    // message.
    const VelkWnd wnd = VelkCreateWindow(
        [](VelkWnd, uint32_t msg, uintptr_t, intptr_t lParam, void*) -> intptr_t {
            if (msg == WM_HOST_DATA) VelkLocalFree(reinterpret_cast<void*>(lParam));
            return 0;
        },
        nullptr);
    int failures = 0;
    if (OpenVelk(wnd, 1) != 1) return 1;
    SetWaitTime(2000);
    if (ConnectTcpTerminal("127.0.0.1", sim.TcpPort()) != 1) {
        std::fprintf(stderr, "velkbench: ConnectTcpTerminal failed\n");
        ++failures;
    } else {
        LibraryRoundTrips(20, &failures); // warm-up
        std::vector<double> lib;
        lib.reserve(kRounds);
        LibraryRoundTrips(kRounds, &failures, &lib);
        // With lib reserved to kRounds, the medians cover at most 500 rounds each.
        const double d = Median(direct), l = Median(lib);
        std::printf("  direct on a loopback socket        median %8.1f us   (%zu rounds)\n", d,
                    direct.size());
        std::printf("  through the library                median %8.1f us   (%zu rounds)\n", l,
                    lib.size());
        // Printed only for a positive direct median, so an empty direct series does not divide by
        // zero.
        if (d > 0) std::printf("  ratio library / direct (median)    %.2f\n", l / d);
        std::printf("  the library adds the drain before each request and the reply checks.\n");

        std::printf("\n7. Heap allocations per network command in steady state\n");
        if (!bench::AllocCountingAvailable()) {
            std::printf("  not counted: built with a sanitizer, which owns the allocator\n");
        } else {
            constexpr int kCounted = 200;
            // Counters are read around kCounted commands; for example, 400 host allocations over
            // 200 commands prints 2.00 per command.
            const auto before = bench::AllocationsSoFar();
            LibraryRoundTrips(kCounted, &failures);
            const auto after = bench::AllocationsSoFar();
            std::printf("  calling (host) thread             %6.2f\n",
                        static_cast<double>(after.host - before.host) / kCounted);
            std::printf("  other threads (simulator)         %6.2f\n",
                        static_cast<double>(after.other - before.other) / kCounted);
        }
        // Disconnected here because ConnectionLives connects and disconnects the default session
        // itself on every cycle.
        DisConnectTcpTerminal();
        ConnectionLives(sim.TcpPort(), &failures);
    }
    CloseVelk();
    // Pending messages are pumped after CloseVelk and before the window is destroyed, so any
    // queued WM_HOST_DATA block still reaches the procedure that frees it.
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    sim.Stop();
    // Counts failed library commands and a failed connect; failures of the plain socket are not
    // included.
    return failures;
}
