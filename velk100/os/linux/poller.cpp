// The socket poller on epoll: the set lives in the kernel, so a wait costs
// the sockets that are ready; the wake event's descriptor sits in the set too.
#include "os/poller.h"

#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace velk::os {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kWakeKey = UINT64_MAX; // never a descriptor

uint32_t Events(uint8_t want) {
    uint32_t e = 0;
    if (want & kPollRead) e |= EPOLLIN;
    if (want & kPollWrite) e |= EPOLLOUT;
    return e;
}

} // namespace

struct Poller::Impl {
    int epfd = -1;
    // What each handed-over descriptor is watched for (by descriptor; 0: left
    // out of the kernel's set) and whether it is handed over at all.
    std::vector<uint8_t> want;
    std::vector<bool> known;
    std::vector<uint64_t> keys;
    size_t size = 0;
    int wakeFd = -1; // the wake event's descriptor in the set, or -1
    std::vector<epoll_event> events;
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {
    impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
}

Poller::~Poller() {
    if (impl_->epfd >= 0) close(impl_->epfd);
}

bool Poller::valid() const {
    return impl_->epfd >= 0;
}

bool Poller::Watch(Socket s, uint8_t want, uint64_t key) {
    Impl& p = *impl_;
    if (s < 0 || p.epfd < 0) return false;
    const auto fd = static_cast<size_t>(s);
    if (fd >= p.want.size()) {
        p.want.resize(fd + 1, 0);
        p.known.resize(fd + 1, false);
        p.keys.resize(fd + 1, 0);
    }
    if (!p.known[fd]) {
        p.known[fd] = true;
        ++p.size;
    }
    const uint8_t before = p.want[fd];
    want &= kPollRead | kPollWrite;
    p.keys[fd] = key;
    epoll_event e{};
    e.events = Events(want);
    e.data.u64 = fd;
    int r = 0;
    if (want == 0) {
        if (before != 0) r = epoll_ctl(p.epfd, EPOLL_CTL_DEL, static_cast<int>(fd), nullptr);
    } else {
        r = epoll_ctl(p.epfd, before == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, static_cast<int>(fd),
                      &e);
        // A descriptor closed without Forget and then given out again has
        // left the kernel's set: it is added afresh; one forgotten but not
        // closed is still in it: it is changed.
        if (r != 0 && before != 0 && errno == ENOENT)
            r = epoll_ctl(p.epfd, EPOLL_CTL_ADD, static_cast<int>(fd), &e);
        else if (r != 0 && before == 0 && errno == EEXIST)
            r = epoll_ctl(p.epfd, EPOLL_CTL_MOD, static_cast<int>(fd), &e);
    }
    if (r != 0) {
        if (before != 0) epoll_ctl(p.epfd, EPOLL_CTL_DEL, static_cast<int>(fd), nullptr);
        p.want[fd] = 0;
        return false;
    }
    p.want[fd] = want;
    return true;
}

void Poller::Forget(Socket s) {
    Impl& p = *impl_;
    const auto fd = static_cast<size_t>(s);
    if (s < 0 || fd >= p.known.size() || !p.known[fd]) return;
    // The close that follows takes the descriptor out of the kernel's set
    // (sockets here are never duplicated): no call of its own.
    p.want[fd] = 0;
    p.known[fd] = false;
    --p.size;
}

size_t Poller::Size() const {
    return impl_->size;
}

NetResult Poller::Wait(Ready* out, size_t max, size_t& got, int timeoutMs, const Event* wake) {
    Impl& p = *impl_;
    got = 0;
    if (p.epfd < 0 || max == 0) return NetResult::Failed;
    const int wakeFd = wake != nullptr ? wake->fd() : -1;
    if (wakeFd != p.wakeFd) {
        if (p.wakeFd >= 0) epoll_ctl(p.epfd, EPOLL_CTL_DEL, p.wakeFd, nullptr);
        p.wakeFd = -1;
        if (wakeFd >= 0) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = kWakeKey;
            if (epoll_ctl(p.epfd, EPOLL_CTL_ADD, wakeFd, &e) != 0) return NetResult::Failed;
            p.wakeFd = wakeFd;
        }
    }
    // One more than asked for, for the wake event.
    p.events.resize(max + 1);
    const auto start = Clock::now();
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            left = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        const int n = epoll_wait(p.epfd, p.events.data(), static_cast<int>(p.events.size()), left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return NetResult::Failed;
        }
        if (n == 0) return NetResult::TimedOut;
        for (int i = 0; i < n; ++i)
            if (p.events[i].data.u64 == kWakeKey) return NetResult::Woken;
        for (int i = 0; i < n && got < max; ++i) {
            // A socket forgotten but not yet closed is still in the set.
            const uint64_t fd = p.events[i].data.u64;
            if (fd >= p.known.size() || !p.known[fd] || p.want[fd] == 0) continue;
            const uint32_t e = p.events[i].events;
            uint8_t ready = 0;
            if (e & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) ready |= kPollRead;
            if (e & EPOLLOUT) ready |= kPollWrite;
            if (e & EPOLLERR) ready |= kPollError;
            out[got++] = {p.keys[fd], ready};
        }
        if (got == 0) {
            // Only sockets forgotten and about to close: wait on, within the time.
            if (left == 0) return NetResult::TimedOut;
            continue;
        }
        return NetResult::Ok;
    }
}

} // namespace velk::os
