/*
 * Times fetching a full store of records from the terminal simulator over TCP, once through the
 * library alone and once with each batch written and fsynced to a temporary file before it is
 * deleted. Store refills the simulated terminal before each run. FetchAll repeats RecvRecord then
 * DeleteRecord until the terminal reports none left, and RecordsFetchBench wraps both runs in a
 * window, an opened library and a TCP connection, printing records per second. Failed commands,
 * writes and syncs are counted and returned.
 */
#include "records_bench.h"

#include "simulator.h"
#include "timing.h"
#include "velk100.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using velk::bench::Clock;
using velk::bench::Micros;

namespace {

constexpr int32_t kAddress = 1;
constexpr size_t kRecords = 10000;
// The fetch buffer holds kPerFetch records of kRecordBytes each: 20 × 28 = 560 bytes.
constexpr int32_t kPerFetch = 20;
constexpr size_t kRecordBytes = 28;

// Clears the terminal's records and then adds n swipes with the same uid, each stamped with the
// terminal's clock setting, so every run starts from the same n records.
void Store(velk::termsim::Simulator& sim, size_t n) {
    sim.WithTerminal([n](velk::termsim::Terminal& t) {
        t.Records().Clear();
        const uint8_t uid[4] = {0x1A, 0x2B, 0x3C, 0x4D};
        for (size_t i = 0; i < n; ++i)
            t.Records().AddSwipe(uid, t.Settings().clock.data());
    });
}

// Fetches until the terminal has none left; fd >= 0: each batch is written
// and synced there before it is deleted. Returns the records fetched.
size_t FetchAll(int fd, int* failures) {
    size_t fetched = 0;
    for (;;) {
        // count goes in as the most records wanted and is read back as the number received.
        int32_t count = kPerFetch;
        uint8_t data[kPerFetch * kRecordBytes];
        const int32_t r = RecvRecord(kAddress, &count, data, sizeof data);
        // VELK_RECORD_OUTCOME ends the loop normally; it is the only non-OK result that is not
        // counted as a failure.
        if (r == VELK_RECORD_OUTCOME) break;
        // A successful call that returns no records is counted as a failure and stops the loop.
        if (r != VELK_OK || count <= 0) {
            ++*failures;
            break;
        }
        const auto bytes = static_cast<size_t>(count) * kRecordBytes;
        // The batch is written and synced before its delete, so a short write or failed fsync
        // stops the loop before the terminal discards those records.
        if (fd >= 0 && (write(fd, data, bytes) != static_cast<ssize_t>(bytes) || fsync(fd) != 0)) {
            ++*failures;
            break;
        }
        // Deletes exactly the count just received.
        if (DeleteRecord(kAddress, count) != VELK_OK) {
            ++*failures;
            break;
        }
        fetched += static_cast<size_t>(count);
    }
    return fetched;
}

} // namespace

int RecordsFetchBench() {
    velk::termsim::Simulator sim;
    if (!sim.StartTcp()) {
        std::fprintf(stderr, "velkbench: the simulator cannot listen on TCP\n");
        return 1;
    }
    std::printf(
        "\n9. Fetching %zu records over TCP (RecvRecord, then DeleteRecord, 20 at a time)\n",
        kRecords);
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
        // The process id in the name keeps concurrent runs from sharing the file.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("velkbench-records-" + std::to_string(getpid()) + ".bin"))
                                     .string();
        const struct {
            const char* what;
            bool synced;
        } runs[] = {{"the library alone", false}, {"each batch synced to a file first", true}};
        for (const auto& run : runs) {
            // Both runs start from a fresh store of kRecords.
            Store(sim, kRecords);
            // Only the synced run opens and truncates the file; fd -1 makes FetchAll skip writing.
            const int fd = run.synced
                               ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                               : -1;
            // The time covers fetching, writing, syncing and deleting, but not Store or open.
            const auto start = Clock::now();
            const size_t fetched = FetchAll(fd, &failures);
            const double seconds = Micros(Clock::now() - start) / 1e6;
            if (fd >= 0) close(fd);
            // The rate prints 0 when no time was measured, avoiding a division by zero.
            std::printf("  %-36s %6zu records in %6.2f s   %8.0f records/s\n", run.what, fetched,
                        seconds, seconds > 0 ? static_cast<double>(fetched) / seconds : 0.0);
        }
        std::remove(path.c_str());
        std::printf("  %s\n", "over TCP the terminal's status reply confirms each delete, so no"
                              " pause follows it;\n  the synced run adds one fsync per batch of 20"
                              " (in the system's temporary folder).");
        DisConnectTcpTerminal();
    }
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    sim.Stop();
    return failures;
}
