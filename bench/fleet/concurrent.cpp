// Many terminals at once: `jobs` workers, each with a session of its own,
// take the next terminal not yet fetched until none is left. Everything but
// the session is here already; MakeSessionLink is the one place the
// library's handle sessions come in.
#include "modes.h"

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace velk::fleetbench {

namespace {

// A Link on a session of its own with the given wait time, or null (why
// says why). With handle sessions: VelkSessionOpen(VELK_SESSION_TCP, ...)
// and VelkSessionSetWaitTime here; Connect, RecvRecord, DeleteRecord and
// Disconnect call the session's VelkSessionConnectTcpTerminal,
// VelkSessionRecvRecord, VelkSessionDeleteRecord and
// VelkSessionDisConnectTcpTerminal; the destructor VelkSessionClose.
std::unique_ptr<Link> MakeSessionLink(uint32_t waitMs, std::string& why) {
    (void)waitMs;
    why = "this library has no handle sessions (VelkSession) yet";
    return nullptr;
}

} // namespace

RunResult RunConcurrent(const std::vector<TcpTerminal>& fleet, uint32_t waitMs, int jobs) {
    RunResult run;
    run.terminals.resize(fleet.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex whyMu;
    // Each worker opens its session on its own thread (a session is used from
    // the thread that opened it); none fetches until all are open.
    std::latch open(jobs);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            std::string why;
            auto link = MakeSessionLink(waitMs, why);
            if (!link) {
                failed = true;
                std::lock_guard lock(whyMu);
                run.why = why;
            }
            open.arrive_and_wait();
            if (failed) return;
            for (size_t i = next++; i < fleet.size(); i = next++)
                run.terminals[i] = FetchTerminal(*link, fleet[i]);
        });
    }
    for (auto& w : workers)
        w.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ran = !failed;
    if (!run.ran) run.terminals.clear();
    return run;
}

} // namespace velk::fleetbench
