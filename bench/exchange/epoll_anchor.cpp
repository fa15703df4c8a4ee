// The plain epoll server beside which server mode is measured.
#include "epoll_anchor.h"

#include "caller_crowd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace velk::bench {

namespace {

constexpr int kBacklog = 500;
// Receive buffer per connection. Whole treats a full buffer as a whole frame, so an unanswered
// connection always has room for the next recv.
constexpr size_t kCapacity = 1000;

struct Conn {
    int fd = -1;
    bool answered = false;
    size_t count = 0;
    uint8_t bytes[kCapacity];
};

// A frame is whole at its length + 6 bytes; anything else is one receive.
bool Whole(const Conn& c) {
    if (c.count >= kCapacity) return true;
    // Data that does not open with A5 A5 is not a frame, so it is taken as one receive and
    // answered as it stands.
    if (c.count >= 2 && (c.bytes[0] != 0xA5 || c.bytes[1] != 0xA5)) return true;
    if (c.count < 6) return false;
    // Bytes 4 and 5 hold a little-endian length for what follows the 6-byte header: a length of 4
    // makes the frame whole at 10 bytes.
    const size_t length = c.bytes[4] | (static_cast<size_t>(c.bytes[5]) << 8);
    return c.count >= length + 6;
}

} // namespace

bool EpollAnchor::Start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (listener_ < 0 || wake_ < 0) return false;
    // local is zeroed, so bind takes port 0 and the kernel picks a free port, which getsockname
    // then reads back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof local;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener_, kBacklog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return false;
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void EpollAnchor::Stop() {
    if (thread_.joinable()) {
        // A write to the eventfd wakes Run's epoll_wait, which then leaves its loop; the thread is
        // joined before the descriptors it waits on are closed.
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
    listener_ = wake_ = -1;
}

void EpollAnchor::Run() {
    // The priority the library's accept thread asks for (nice -10, where the
    // process may raise it), so neither side is favoured on a busy machine.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener_, &e);
    // The three kinds of registration are told apart by data.ptr: nullptr for the listener, &wake_
    // for the stop signal, and a Conn pointer for each connection.
    e.data.ptr = &wake_;
    epoll_ctl(ep, EPOLL_CTL_ADD, wake_, &e);
    // Each Conn lives behind a unique_ptr, so the pointer stored in epoll stays valid while the
    // map rehashes.
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    const auto drop = [&](Conn& c) {
        const int fd = c.fd;
        close(fd); // leaves the epoll set with it
        // This erase destroys c, so nothing may touch it after drop returns.
        conns.erase(fd);
    };
    std::vector<epoll_event> events(256);
    for (;;) {
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        if (n < 0 && errno != EINTR) break;
        bool stop = false;
        for (int k = 0; k < n; ++k) {
            void* key = events[k].data.ptr;
            if (key == &wake_) {
                stop = true;
                continue;
            }
            if (key == nullptr) {
                // The listener is non-blocking, so accepting loops until accept4 fails and takes
                // every pending connection on each wake-up.
                for (;;) {
                    const int fd =
                        accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    auto c = std::make_unique<Conn>();
                    c->fd = fd;
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.ptr = c.get();
                    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ce);
                    conns.emplace(fd, std::move(c));
                }
                continue;
            }
            Conn& c = *static_cast<Conn*>(key);
            uint8_t scratch[4096];
            // After the answer has gone, incoming bytes land in scratch and are thrown away; only
            // the caller's close still matters.
            uint8_t* into = c.answered ? scratch : c.bytes + c.count;
            const size_t room = c.answered ? sizeof scratch : kCapacity - c.count;
            const ssize_t got = recv(c.fd, into, room, 0);
            // A would-block or interrupted receive leaves the connection as it is until its next
            // event.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                // A caller that closes before its frame is whole is still answered from whatever
                // arrived, then dropped. A return of 0 after the answer is the caller's close, and
                // it simply drops the connection.
                if (!c.answered && got == 0 && c.count > 0) {
                    const auto answer = EchoAnswer(c.bytes, c.count);
                    if (!answer.empty()) send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
                drop(c);
                continue;
            }
            if (c.answered) continue;
            c.count += static_cast<size_t>(got);
            if (!Whole(c)) continue;
            const auto answer = EchoAnswer(c.bytes, c.count);
            if (!answer.empty()) send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Ending the write side tells the caller the answer is complete; the connection stays
            // registered until the caller closes and recv returns 0.
            shutdown(c.fd, SHUT_WR);
            c.answered = true;
        }
        if (stop) break;
    }
    // Connections still open at stop are closed together with the loop.
    for (auto& [fd, c] : conns)
        close(fd);
    close(ep);
}

} // namespace velk::bench
