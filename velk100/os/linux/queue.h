// The message queue of one thread (internal to the OS layer).
#pragma once

#include "os/os.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velk::os {

using Clock = std::chrono::steady_clock;

struct Queue {
    static constexpr uint32_t kMinTimerMs = 10;

    struct Timer {
        Wnd wnd;
        uintptr_t id;
        uint32_t periodMs;
        Clock::time_point due;
    };

    Queue();
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // All *Locked members expect mu held.
    void SignalPostedLocked();      // after a push
    void ClearPostedSignalLocked(); // after a pop
    void RearmLocked();             // timer descriptor to the earliest timer
    // Next posted message (optionally only for one window), else a timer due
    // at or before timerCutoff.
    bool TakeLocked(Msg& out, Clock::time_point timerCutoff, Wnd onlyWnd, bool withTimers);
    bool HasPendingLocked(Clock::time_point now) const;

    std::mutex mu;
    std::deque<Msg> posted;
    std::vector<Timer> timers;
    bool closed = false;
    ThreadId id = 0;
    int eventFd = -1;
    int timerFd = -1;
    bool timerArmed = true; // timerFd may be armed (until a rearm without timers)
    int epollFd = -1;
};

std::shared_ptr<Queue> CurrentQueue();
// A registered queue for a thread that is about to start; the thread adopts it.
std::shared_ptr<Queue> NewRegisteredQueue();
void AdoptQueue(std::shared_ptr<Queue> queue);

} // namespace velk::os
