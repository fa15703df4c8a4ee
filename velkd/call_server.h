// Server mode: terminals call in with a real-time record and wait for the
// answer. Each call is decided from the snapshot at once, its event goes to
// the writer, and the answer leaves once the event is stored, or as the
// default_decision when the store takes no writes or decision_deadline_ms
// passes first. Runs the library's default session on a thread of its own.
#pragma once

#include "event_writer.h"
#include "metrics.h"
#include "site.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velkd {

class CallServer {
  public:
    // called(serial, driftSeconds) for every call of a known terminal.
    using CalledIn = std::function<void(const std::string&, long)>;
    CallServer(Site& site, EventWriter& writer, CalledIn called, Metrics* metrics = nullptr);
    ~CallServer();

    // Listens on port; false with error when it cannot.
    bool Start(int port, std::string& error);
    // Answers the calls that wait (each within its deadline), then stops listening.
    void Stop();

  private:
    void Run(int port);

    Site& site_;
    EventWriter& writer_;
    CalledIn called_;
    Metrics* metrics_;
    std::thread thread_;
    int stopFd_ = -1;
    // Start's hand-over: 0 waiting, 1 listening, -1 failed.
    std::atomic<int> started_{0};
    std::string startError_;
};

} // namespace velkd
