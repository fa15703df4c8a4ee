// Windows, per-thread message queues and window timers.
//
// Every thread that looks at its queue (or is started by os::Thread) owns one
// Queue. A queue is readable through one descriptor (an epoll set of an
// eventfd that is readable while posted messages wait, and a timerfd armed to
// the earliest timer), so a thread can sleep until it has work, and a host can
// put that descriptor into its own event loop.
#include "os/linux/queue.h"
#include "os/os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <unordered_map>

namespace velk::os {

namespace {

// The owner is held weakly, so a window does not keep its thread's queue alive; once that thread's
// queue is gone, lock() yields null and posts to the window fail.
struct WindowRec {
    WndProc proc = nullptr;
    void* context = nullptr;
    Wnd parent = 0;
    std::string className;
    std::weak_ptr<Queue> owner;
};

// One mutex guards both maps and both counters. Handles start at 0x1000 and thread ids at 1, so 0
// stays free to mean "none" for both.
struct Registry {
    std::mutex mu;
    std::unordered_map<Wnd, WindowRec> windows;
    std::unordered_map<ThreadId, std::weak_ptr<Queue>> queues;
    Wnd nextWnd = 0x1000;
    ThreadId nextThread = 1;
};

// Never destroyed: threads may still post while the process exits.
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

// Keeps the calling thread's queue and unregisters it when the thread ends.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    // Runs at thread exit through the thread_local destructor. After it, PostThreadMessage no
    // longer finds the thread, and the queue itself lives on only as long as some caller still
    // holds it.
    ~QueueHolder() {
        if (queue) {
            auto& reg = Reg();
            std::lock_guard lock(reg.mu);
            reg.queues.erase(queue->id);
        }
    }
};
thread_local QueueHolder tlsQueue;

Clock::time_point Now() {
    return Clock::now();
}

} // namespace

// A descriptor that fails to open stays negative. Both are added to the epoll set for EPOLLIN, so
// epollFd turns readable when either posted messages or a timer expiry is waiting.
Queue::Queue() {
    eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = eventFd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, eventFd, &ev);
        ev.data.fd = timerFd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, timerFd, &ev);
    }
}

Queue::~Queue() {
    // A block message carries an allocated block in lParam; a queue that dies with such messages
    // still posted frees those blocks.
    for (const Msg& m : posted)
        if (IsBlockMessage(m.msg)) LocalFree(reinterpret_cast<void*>(m.lParam));
    if (epollFd >= 0) close(epollFd);
    if (timerFd >= 0) close(timerFd);
    if (eventFd >= 0) close(eventFd);
}

void Queue::SignalPostedLocked() {
    uint64_t one = 1;
    // The eventfd is written only when the queue goes from empty to one message, so its counter is
    // 1 exactly while anything is posted.
    if (posted.size() == 1) (void)!write(eventFd, &one, sizeof one);
}

void Queue::ClearPostedSignalLocked() {
    uint64_t value;
    // Reading the eventfd resets its counter to 0 once the queue is empty. When the counter is
    // already 0, the non-blocking read just fails.
    if (posted.empty()) (void)!read(eventFd, &value, sizeof value);
}

void Queue::RearmLocked() {
    // Without timers, a descriptor disarmed already has no expiry to drop
    // (disarming clears it): nothing to do, which spares a waiting thread
    // two calls on every wait.
    if (timers.empty() && !timerArmed) return;
    timerArmed = !timers.empty();
    uint64_t expirations;
    (void)!read(timerFd, &expirations, sizeof expirations);
    itimerspec spec{};
    if (!timers.empty()) {
        auto earliest = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) {
                            return a.due < b.due;
                        })->due;
        // The due time, counted from Clock's epoch, is used as an absolute CLOCK_MONOTONIC expiry.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch())
                      .count();
        // An all-zero it_value would disarm the timer, so a time at the epoch is raised to 1 ns
        // and fires at once.
        if (ns <= 0) ns = 1;
        spec.it_value.tv_sec = ns / 1000000000;
        spec.it_value.tv_nsec = ns % 1000000000;
    }
    // With no timers, spec is still all zero, which disarms the descriptor.
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

bool Queue::TakeLocked(Msg& out, Clock::time_point timerCutoff, Wnd onlyWnd, bool withTimers) {
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        // onlyWnd 0 matches every message. Posted messages go out in FIFO order and always before
        // timers.
        if (onlyWnd != 0 && it->wnd != onlyWnd) continue;
        out = *it;
        posted.erase(it);
        ClearPostedSignalLocked();
        return true;
    }
    if (!withTimers) return false;
    for (auto& t : timers) {
        // The first due timer in list order fires, not necessarily the earliest one. It is
        // rescheduled from now rather than from its old due time, so a timer taken 30 ms late with
        // a 100 ms period is next due 100 ms after it was taken, with no catch-up burst.
        if (t.due <= timerCutoff) {
            out = Msg{t.wnd, kWmTimer, t.id, 0};
            t.due = Now() + std::chrono::milliseconds(t.periodMs);
            RearmLocked();
            return true;
        }
    }
    return false;
}

bool Queue::HasPendingLocked(Clock::time_point now) const {
    if (!posted.empty()) return true;
    return std::any_of(timers.begin(), timers.end(), [&](auto& t) { return t.due <= now; });
}

std::shared_ptr<Queue> CurrentQueue() {
    // The queue is created on first use and registered under a fresh id.
    if (!tlsQueue.queue) {
        auto q = std::make_shared<Queue>();
        auto& reg = Reg();
        std::lock_guard lock(reg.mu);
        q->id = reg.nextThread++;
        reg.queues[q->id] = q;
        tlsQueue.queue = q;
    }
    return tlsQueue.queue;
}

// The starting thread creates and registers the queue, so the new thread's id is known before that
// thread runs.
std::shared_ptr<Queue> NewRegisteredQueue() {
    auto q = std::make_shared<Queue>();
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    q->id = reg.nextThread++;
    reg.queues[q->id] = q;
    return q;
}

void AdoptQueue(std::shared_ptr<Queue> queue) {
    tlsQueue.queue = std::move(queue);
}

ThreadId CurrentThreadId() {
    return CurrentQueue()->id;
}

// ---- Windows ----

Wnd CreateWindow(WndProc proc, void* context, Wnd parent, const char* className) {
    // Windows belong to the calling thread, whose queue is created here if it has none yet.
    auto queue = CurrentQueue();
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    // An unknown parent gets 0 and creates nothing.
    if (parent != 0 && !reg.windows.count(parent)) return 0;
    Wnd wnd = reg.nextWnd++;
    WindowRec rec;
    rec.proc = proc;
    rec.context = context;
    rec.parent = parent;
    rec.className = className ? className : "";
    rec.owner = queue;
    reg.windows.emplace(wnd, std::move(rec));
    return wnd;
}

bool DestroyWindow(Wnd wnd) {
    std::vector<std::pair<Wnd, std::shared_ptr<Queue>>> gone;
    std::vector<void*> blocks; // of the messages dropped with the windows
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mu);
        if (!reg.windows.count(wnd)) return false;
        // The window and, as with any window system, its children.
        std::vector<Wnd> pending{wnd};
        while (!pending.empty()) {
            Wnd w = pending.back();
            pending.pop_back();
            auto it = reg.windows.find(w);
            if (it == reg.windows.end()) continue;
            // The owner is locked while the registry lock is still held, which keeps the queue
            // alive for the cleanup below.
            gone.emplace_back(w, it->second.owner.lock());
            reg.windows.erase(it);
            // Finding children scans every window, once per removed window.
            for (auto& [child, rec] : reg.windows)
                if (rec.parent == w) pending.push_back(child);
        }
    }
    // Queue locks are taken only after the registry lock is released; in this file no code holds
    // both at once.
    for (auto& entry : gone) {
        const Wnd w = entry.first; // a plain name: lambdas below capture it
        const std::shared_ptr<Queue>& queue = entry.second;
        if (!queue) continue;
        std::lock_guard lock(queue->mu);
        auto& t = queue->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [&](auto& x) { return x.wnd == w; }), t.end());
        auto& p = queue->posted;
        p.erase(std::remove_if(p.begin(), p.end(),
                               [&](auto& m) {
                                   if (m.wnd != w) return false;
                                   if (IsBlockMessage(m.msg))
                                       blocks.push_back(reinterpret_cast<void*>(m.lParam));
                                   return true;
                               }),
                p.end());
        queue->ClearPostedSignalLocked();
        queue->RearmLocked();
    }
    // Blocks are freed after every lock is released.
    for (void* block : blocks)
        LocalFree(block);
    return true;
}

bool IsWindow(Wnd wnd) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    return reg.windows.count(wnd) != 0;
}

Wnd GetParent(Wnd wnd) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    auto it = reg.windows.find(wnd);
    return it == reg.windows.end() ? 0 : it->second.parent;
}

Wnd FindChildWindow(Wnd parent, const char* className) {
    if (!className) return 0;
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    Wnd found = 0;
    for (auto& [w, rec] : reg.windows)
        if (rec.parent == parent && rec.className == className && (found == 0 || w < found))
            found = w;
    return found;
}

// The queue of the thread that owns a window; none for an unknown window or
// one whose thread has ended.
static std::shared_ptr<Queue> QueueOf(Wnd wnd) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mu);
    auto it = reg.windows.find(wnd);
    return it == reg.windows.end() ? nullptr : it->second.owner.lock();
}

static bool PostTo(const std::shared_ptr<Queue>& queue, const Msg& m) {
    if (!queue) return false;
    std::lock_guard lock(queue->mu);
    // A closed queue refuses posts, so the messages CloseThreadQueue handed back are the last
    // ones.
    if (queue->closed) return false;
    queue->posted.push_back(m);
    queue->SignalPostedLocked();
    return true;
}

bool PostMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return PostTo(QueueOf(wnd), Msg{wnd, msg, wParam, lParam});
}

bool PostThreadMessage(ThreadId thread, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<Queue> queue;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mu);
        auto it = reg.queues.find(thread);
        if (it == reg.queues.end()) return false;
        queue = it->second.lock();
    }
    // A thread message has window 0; PumpMessages counts it but does not dispatch it.
    return PostTo(queue, Msg{0, msg, wParam, lParam});
}

intptr_t DispatchMessage(const Msg& m) {
    WndProc proc = nullptr;
    void* context = nullptr;
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mu);
        auto it = reg.windows.find(m.wnd);
        // A message for a destroyed window is dropped and yields 0. The procedure runs outside the
        // lock, so it may create or destroy windows.
        if (it == reg.windows.end()) return 0;
        proc = it->second.proc;
        context = it->second.context;
    }
    return proc ? proc(m.wnd, m.msg, m.wParam, m.lParam, context) : 0;
}

// ---- The calling thread's queue ----

bool PeekMessage(Msg& out) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->mu);
    return q->TakeLocked(out, Now(), 0, true);
}

bool PeekWindowMessage(Wnd wnd, Msg& out) {
    if (wnd == 0) return false;
    auto q = CurrentQueue();
    std::lock_guard lock(q->mu);
    // Timers are left out, so only posted messages for that window are taken.
    return q->TakeLocked(out, Now(), wnd, false);
}

std::vector<Msg> CloseThreadQueue() {
    auto q = CurrentQueue();
    {
        auto& reg = Reg();
        std::lock_guard lock(reg.mu);
        reg.queues.erase(q->id);
    }
    std::lock_guard lock(q->mu);
    q->closed = true;
    // These messages, block messages included, leave the queue, so its destructor will no longer
    // free their blocks.
    std::vector<Msg> left(q->posted.begin(), q->posted.end());
    q->posted.clear();
    q->ClearPostedSignalLocked();
    return left;
}

int PumpMessages() {
    auto q = CurrentQueue();
    // Timers fire at most once per pump, so a short timer can't keep it busy.
    const auto cutoff = Now();
    int count = 0;
    for (;;) {
        Msg m;
        {
            std::lock_guard lock(q->mu);
            // The lock is released for each message, so a dispatched procedure can post to this
            // same queue.
            if (!q->TakeLocked(m, cutoff, 0, true)) break;
        }
        // kWmQuit ends the pump without being counted, and the messages behind it stay queued.
        if (m.msg == kWmQuit) break;
        ++count;
        if (m.wnd != 0) DispatchMessage(m);
    }
    return count;
}

bool WaitMessage(int timeoutMs) {
    auto q = CurrentQueue();
    // A negative timeout waits without limit (wait stays -1); the deadline is then never read.
    const auto deadline = Now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(q->mu);
            if (q->HasPendingLocked(Now())) return true;
            q->RearmLocked(); // drop a stale timer expiry before sleeping
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        pollfd p{q->epollFd, POLLIN, 0};
        // The epoll descriptor is readable when the eventfd or the timerfd is. The loop checks the
        // queue again, because a wakeup need not mean a message is pending.
        int r = poll(&p, 1, wait);
        // EINTR goes round again with whatever time is left.
        if (r < 0 && errno != EINTR) return false;
    }
}

int MessageFd() {
    // A host loop can poll this descriptor; readiness does not consume anything, so PumpMessages
    // must still run.
    return CurrentQueue()->epollFd;
}

// ---- Window timers ----

bool SetTimer(Wnd wnd, uintptr_t id, uint32_t ms) {
    std::shared_ptr<Queue> queue = QueueOf(wnd);
    if (!queue) return false;
    // Example: ms 0 becomes kMinTimerMs, so a zero period cannot make the timer fire back to back.
    const uint32_t period = std::max<uint32_t>(ms, Queue::kMinTimerMs);
    std::lock_guard lock(queue->mu);
    auto due = Now() + std::chrono::milliseconds(period);
    auto& t = queue->timers;
    // Setting the same window and id again replaces the period and restarts the count from now.
    auto it = std::find_if(t.begin(), t.end(), [&](auto& x) { return x.wnd == wnd && x.id == id; });
    if (it != t.end()) {
        it->periodMs = period;
        it->due = due;
    } else {
        t.push_back(Queue::Timer{wnd, id, period, due});
    }
    queue->RearmLocked();
    return true;
}

bool KillTimer(Wnd wnd, uintptr_t id) {
    std::shared_ptr<Queue> queue = QueueOf(wnd);
    if (!queue) return false;
    std::lock_guard lock(queue->mu);
    auto& t = queue->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](auto& x) { return x.wnd == wnd && x.id == id; });
    if (it == t.end()) return false;
    t.erase(it);
    // Re-arming drops the removed timer's expiry, or disarms the descriptor when no timers are
    // left.
    queue->RearmLocked();
    return true;
}

} // namespace velk::os
