// Manual-reset events on eventfd, and the combined wait on an event and the
// calling thread's queue.
#include "os/linux/queue.h"
#include "os/os.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velk::os {

// The counter starts at 0 (unset); non-blocking, so a Reset of an unset event returns at once. If
// eventfd fails, fd_ is -1 and every member does nothing or reports unset.
Event::Event() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Event::~Event() {
    if (fd_ >= 0) close(fd_);
}

void Event::Set() {
    uint64_t one = 1;
    // Any number of Sets leave the counter readable until one Reset, whose read takes and zeroes
    // the whole count.
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void Event::Reset() {
    uint64_t value;
    if (fd_ >= 0) (void)!read(fd_, &value, sizeof value);
}

bool Event::IsSet() const {
    return Wait(0);
}

bool Event::Wait(int timeoutMs) const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, timeoutMs);
        if (r > 0) return true;
        // A timeout, or any error other than a signal interruption, counts as not set.
        if (r == 0 || errno != EINTR) return false;
    }
}

WaitResult WaitEventOrMessage(const Event& ev, int timeoutMs) {
    if (!ev.valid()) return WaitResult::Failed;
    auto q = CurrentQueue();
    // A negative timeoutMs waits without end; the deadline is then never read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (ev.IsSet()) return WaitResult::Event;
        {
            std::lock_guard lock(q->mu);
            if (q->HasPendingLocked(Clock::now())) return WaitResult::Message;
            // The timer descriptor is pointed at the earliest timer before the poll, so a timer
            // falling due wakes it.
            q->RearmLocked();
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) return WaitResult::Timeout;
            wait = static_cast<int>(left);
        }
        pollfd p[2] = {{ev.fd(), POLLIN, 0}, {q->epollFd, POLLIN, 0}};
        // The poll only wakes the loop; event and queue are looked at again on the next pass, also
        // after EINTR.
        if (poll(p, 2, wait) < 0 && errno != EINTR) return WaitResult::Failed;
    }
}

void Sleep(int ms) {
    // Zero or a negative time returns at once.
    if (ms > 0) poll(nullptr, 0, ms);
}

} // namespace velk::os
