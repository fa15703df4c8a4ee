// The supervision loop: every terminal of the terminals file is polled on a
// handle session of its own worker (`jobs` workers; the terminals of one
// serial device one after another). A poll reads the serial number, brings
// the stored records into the store exactly once, sets the clock when the
// terminal comes back online or drifts, and keeps its card list in step.
#pragma once

#include "event_writer.h"
#include "health.h"
#include "metrics.h"
#include "site.h"
#include "store.h"
#include "terminals_file.h"
#include "velk100.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkd {

class Supervisor {
  public:
    Supervisor(Site& site, EventWriter& writer, Store& reader, Metrics* metrics = nullptr);
    ~Supervisor();

    void Start(int jobs);
    // Asks the workers to stop after their current step.
    void RequestStop();
    // ... and waits for them.
    void Stop();
    // The terminals to watch from now on; a poll in progress goes on.
    void SetPlaces(const std::vector<TerminalPlace>& places);
    // A terminal called in: online at once; its clock set when it drifts.
    void CalledIn(const std::string& serial, long driftSeconds);
    // Polls the terminal (serial empty: every terminal) at once and pushes
    // its list whatever version it has; how many terminals that is.
    size_t PushNow(const std::string& serial);

    struct Terminal {
        TerminalPlace place;
        std::string serial;
        Health health;
        std::atomic<bool> clockDue{false};
        std::atomic<bool> pushDue{false}; // the list goes at the next poll, whatever it holds
        bool busy = false;
        int64_t listVersion = -1; // as last pushed
        bool storeHeldNotice = false;
        std::chrono::steady_clock::time_point due{};
    };

  private:
    void Work();
    // The group ready to poll, marked busy; empty when none.
    std::vector<std::shared_ptr<Terminal>> TakeDue(std::chrono::steady_clock::time_point& wake);
    void PollGroup(const std::vector<std::shared_ptr<Terminal>>& group);
    void Publish();
    bool Stopping();
    void FetchRecords(VelkSession* s, Terminal& t, const std::string& serial);
    void SetClock(VelkSession* s, Terminal& t, const std::string& serial);
    void SyncList(VelkSession* s, Terminal& t, const std::string& serial);

    Site& site_;
    EventWriter& writer_;
    Store& reader_;
    Metrics* metrics_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::map<std::string, std::shared_ptr<Terminal>> terminals_; // by place name
    std::vector<std::vector<std::shared_ptr<Terminal>>> groups_;
    std::vector<std::thread> workers_;
    std::map<std::string, int64_t> storedVersions_; // serial -> list version in the store
};

} // namespace velkd
