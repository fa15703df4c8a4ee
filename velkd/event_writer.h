// The store's one writer: a thread that commits what comes together as one
// transaction (group commit), so that many calls share one sync. A call's
// event is durable before its answer may leave; when the store takes no
// writes, events wait in a bounded queue in memory (a crash then loses them)
// and are written once it takes writes again, and record batches are refused
// (their records stay on the terminal). While it waits, what the terminals'
// rows should say is kept per terminal (the latest of each field), outside the
// bound; the outage itself is written as a fault event once writes go through.
#pragma once

#include "store.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velkd {

class EventWriter {
  public:
    EventWriter(Store& store, size_t heldLimit);
    ~EventWriter();
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // Told from the writer's thread: each group the store took (the events
    // with their ids, in id order), and each write it refused. Set before Start.
    void Observe(std::function<void(const std::vector<Event>&)> stored,
                 std::function<void()> refused);
    bool Start(std::string& error);
    // Writes what is queued, tries the held events once more, then ends.
    void Stop();

    // A call's event. Its result (token, stored) comes through TakeResults:
    // stored false means the store took no writes and the event waits in
    // memory with defaultDecision as its decision.
    uint64_t SubmitCall(Event decided, std::string defaultDecision);
    // The call's answer went out as the default (its deadline passed): the
    // event says so, in place when it is not written yet, else in a fault
    // event beside it.
    void MarkDefaulted(uint64_t token);
    // Readable while results wait.
    int ResultFd() const { return eventFd_; }
    std::vector<std::pair<uint64_t, bool>> TakeResults();

    // Written with the next group, or held when the store takes no writes.
    void Post(WriteBatch batch);
    // Written in one transaction with the next group; false (nothing written)
    // when the store takes no writes.
    bool CommitNow(WriteBatch batch, std::string& error);

    bool Writable() const;
    size_t Held() const;
    size_t Lost() const;

  private:
    struct Call {
        uint64_t token;
        Event event;
        std::string defaultDecision;
        bool defaulted = false;
    };
    struct Sync {
        WriteBatch batch;
        bool done = false;
        bool ok = false;
        std::string error;
    };
    void Run();
    void Hold(WriteBatch b);
    void RetryHeld();
    void NoWrites(const std::string& error);

    Store& store_;
    const size_t heldLimit_;
    std::function<void(const std::vector<Event>&)> stored_;
    std::function<void()> refused_;
    int eventFd_ = -1;
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable syncCv_;
    bool stop_ = false;
    bool writable_ = true;
    uint64_t nextToken_ = 1;
    std::deque<Call> calls_;
    std::deque<WriteBatch> posts_;
    std::deque<Sync*> syncs_;
    std::deque<WriteBatch> held_;
    std::map<std::string, TerminalState> heldTerminals_; // by serial number
    size_t heldEvents_ = 0;
    size_t lost_ = 0;
    // The outage in progress: since when, why, and its events held and lost.
    std::string outageSince_, outageError_;
    size_t outageHeld_ = 0, outageLost_ = 0;
    std::vector<std::pair<uint64_t, bool>> results_;
};

// The event as it stands when the default answer went: decision and why.
Event DefaultedEvent(const Event& decided, const std::string& defaultDecision, const char* why);

} // namespace velkd
