// Worker threads with their own message queue and a best-effort priority.
#include "os/linux/queue.h"
#include "os/os.h"

#include <condition_variable>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace velk::os {

struct Thread::State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

namespace {

void ApplyPriority(Priority priority) {
    int nice = 0;
    switch (priority) {
    case Priority::Highest:
        nice = -10;
        break;
    case Priority::AboveNormal:
        nice = -5;
        break;
    case Priority::Normal:
        return;
    }
    // Raising priority needs privileges; without them the thread runs at normal priority.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

} // namespace

bool Thread::Start(std::function<void()> fn, Priority priority) {
    if (started_) return false;
    auto state = std::make_shared<State>();
    auto queue = NewRegisteredQueue();
    try {
        state->thread = std::thread([state, queue, fn = std::move(fn), priority]() mutable {
            AdoptQueue(std::move(queue));
            ApplyPriority(priority);
            fn();
            std::lock_guard lock(state->mu);
            state->done = true;
            state->cv.notify_all();
        });
    } catch (...) {
        return false;
    }
    id_ = queue->id;
    state_ = std::move(state);
    started_ = true;
    return true;
}

bool Thread::Join(int timeoutMs) {
    if (!started_) return true;
    {
        std::unique_lock lock(state_->mu);
        if (timeoutMs < 0)
            state_->cv.wait(lock, [&] { return state_->done; });
        else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return state_->done; }))
            return false;
    }
    state_->thread.join();
    state_.reset();
    started_ = false;
    id_ = 0;
    return true;
}

Thread::~Thread() {
    if (!started_) return;
    // A thread that would not end in time is left to finish on its own: it
    // holds its own share of the state, never this object.
    std::unique_lock lock(state_->mu);
    if (state_->done) {
        lock.unlock();
        state_->thread.join();
    } else {
        state_->thread.detach();
    }
}

} // namespace velk::os
