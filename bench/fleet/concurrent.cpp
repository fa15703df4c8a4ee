// Many terminals at once: `jobs` workers, each with a handle session of its
// own, take the next terminal not yet fetched until none is left.
#include "modes.h"
#include "velk100.h"

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace velk::fleetbench {

namespace {

// The commands of one handle session, owned by the worker thread that made
// it (a session answers only the thread that opened it).
class SessionLink : public Link {
  public:
    explicit SessionLink(VelkSession* session) : session_(session) {}
    ~SessionLink() override { VelkSessionClose(session_); }
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    bool Connect(const char* ip, uint16_t port) override {
        return VelkSessionConnectTcpTerminal(session_, ip, port) == 1;
    }
    int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) override {
        return VelkSessionRecvRecord(session_, addr, count, buffer, size);
    }
    int32_t DeleteRecord(int32_t addr, int32_t count) override {
        return VelkSessionDeleteRecord(session_, addr, count);
    }
    void Disconnect() override { VelkSessionDisConnectTcpTerminal(session_); }

  private:
    VelkSession* session_;
};

// A Link on a TCP session of its own with the given wait time (the connect
// wait too), or null with why.
std::unique_ptr<Link> MakeSessionLink(uint32_t waitMs, std::string& why) {
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    if (session == nullptr) {
        why = "VelkSessionOpen failed (no memory)";
        return nullptr;
    }
    VelkSessionSetWaitTime(session, waitMs);
    return std::make_unique<SessionLink>(session);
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
