// POSIX sockets. Every wait is a poll on the socket and the wake event, so the
// socket's own blocking mode and time-outs never decide how long a call takes.
#include "os/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velk::os {

namespace {

using Clock = std::chrono::steady_clock;

// A Socket is the descriptor itself, so a cast back is all that is needed; negative values mark an
// invalid socket throughout this file.
int Fd(Socket s) {
    return static_cast<int>(s);
}

// Time left of a limit that started at start; -1 stays -1 (no limit).
int Left(int timeoutMs, Clock::time_point start) {
    if (timeoutMs < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Example: a 500 ms limit with 120 ms spent leaves 380. With 600 ms spent it leaves 0, so poll
    // returns at once and the caller sees TimedOut.
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Waits until s is ready for events, the wake event is set or the time is up.
NetResult WaitReady(Socket s, short events, int timeoutMs, const Event* wake) {
    const auto start = Clock::now();
    // Without a wake event the second entry is unused, since poll is given a count of 1.
    pollfd p[2] = {{Fd(s), events, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
    for (;;) {
        // After EINTR the remaining time is worked out again from the same start, so interruptions
        // do not stretch the wait.
        const int r = poll(p, wake ? 2 : 1, Left(timeoutMs, start));
        if (r < 0) {
            if (errno == EINTR) continue;
            return NetResult::Failed;
        }
        // The wake event is checked before time-out and readiness, so it wins even when the socket
        // is ready too; this code never reads the wake descriptor.
        if (wake && (p[1].revents & POLLIN)) return NetResult::Woken;
        if (r == 0) return NetResult::TimedOut;
        // POLLNVAL means the descriptor is not open.
        if (p[0].revents & POLLNVAL) return NetResult::Failed;
        return NetResult::Ok; // ready, or an error the next call reports
    }
}

// Only refusal and time-out are told apart; every other errno becomes Failed.
NetResult FromErrno(int err) {
    switch (err) {
    case ECONNREFUSED:
        return NetResult::Refused;
    case ETIMEDOUT:
        return NetResult::TimedOut;
    default:
        return NetResult::Failed;
    }
}

} // namespace

// POSIX sockets need no process-wide setup, so startup always succeeds and cleanup does nothing.
bool SocketsStartup() {
    return true;
}

void SocketsCleanup() {}

Socket TcpSocket() {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kInvalidSocket : static_cast<Socket>(fd);
}

void SocketClose(Socket s) {
    if (s >= 0) ::close(Fd(s));
}

void SocketShutdownSend(Socket s) {
    if (s >= 0) ::shutdown(Fd(s), SHUT_WR);
}

NetResult TcpConnect(Socket s, uint32_t addressNetworkOrder, uint16_t port, int timeoutMs) {
    if (s < 0) return NetResult::Failed;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // The address is already in network order; only the port is converted.
    peer.sin_addr.s_addr = addressNetworkOrder;

    // Connect without blocking, then wait for the outcome within the limit.
    const int flags = fcntl(Fd(s), F_GETFL);
    // The socket is made non-blocking only for the connect, so the wait below is bounded by
    // timeoutMs.
    if (flags < 0 || fcntl(Fd(s), F_SETFL, flags | O_NONBLOCK) < 0) return NetResult::Failed;
    NetResult result = NetResult::Ok;
    if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // EINTR is treated like EINPROGRESS, since the connection attempt goes on in the
        // background either way.
        if (errno != EINPROGRESS && errno != EINTR) {
            result = FromErrno(errno);
        } else {
            result = WaitReady(s, POLLOUT, timeoutMs, nullptr);
            if (result == NetResult::Ok) {
                int err = 0;
                socklen_t len = sizeof err;
                // Once the socket is writable, SO_ERROR holds the outcome of the connect: 0 for
                // success or the errno it failed with.
                if (getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                if (err != 0) result = FromErrno(err);
            }
        }
    }
    // The original flags come back whatever the result, including after a time-out; a failure to
    // restore them is ignored.
    fcntl(Fd(s), F_SETFL, flags);
    return result;
}

bool TcpListen(Socket s, uint16_t port, int backlog) {
    if (s < 0) return false;
    const int one = 1;
    // SO_REUSEADDR lets a port still in TIME_WAIT be bound again; a failure here is ignored.
    setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Binds on all interfaces. Port 0 lets the kernel choose, and LocalPort reads the choice back.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(Fd(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
    return ::listen(Fd(s), backlog) == 0;
}

uint16_t LocalPort(Socket s) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // 0 on any failure, which looks the same as an unbound socket.
    if (s < 0 || getsockname(Fd(s), reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

NetResult TcpAccept(Socket listener, int timeoutMs, const Event* wake, Socket& accepted) {
    accepted = kInvalidSocket;
    if (listener < 0) return NetResult::Failed;
    const auto start = Clock::now();
    for (;;) {
        // Each wait gets what is left of the single overall limit, so a loop through a vanished
        // connection does not extend it.
        const NetResult ready = WaitReady(listener, POLLIN, Left(timeoutMs, start), wake);
        if (ready != NetResult::Ok) return ready;
        const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted = static_cast<Socket>(fd);
            return NetResult::Ok;
        }
        // A connection that went away between poll and accept: wait for the next.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            continue;
        return NetResult::Failed;
    }
}

// Never waits. EAGAIN means no connection is pending and is reported as TimedOut. The accepted
// socket is made non-blocking.
NetResult TcpAcceptNow(Socket listener, Socket& accepted, uint32_t& addressNetworkOrder,
                       uint16_t& port) {
    accepted = kInvalidSocket;
    if (listener < 0) return NetResult::Failed;
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&peer), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted = static_cast<Socket>(fd);
            // A peer that is not IPv4 is reported as address 0 and port 0.
            addressNetworkOrder = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
            port = peer.sin_family == AF_INET ? ntohs(peer.sin_port) : 0;
            return NetResult::Ok;
        }
        // A connection that went away before it was taken: look for the next.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return NetResult::TimedOut;
        return NetResult::Failed;
    }
}

NetResult SocketSend(Socket s, const void* data, size_t size, int timeoutMs, const Event* wake,
                     size_t& sent) {
    sent = 0;
    if (s < 0) return NetResult::Failed;
    const auto start = Clock::now();
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (sent < size) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than SIGPIPE, and
        // MSG_DONTWAIT keeps the socket's own blocking mode out of it.
        const ssize_t n = ::send(Fd(s), bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FromErrno(errno);
        const NetResult ready = WaitReady(s, POLLOUT, Left(timeoutMs, start), wake);
        // On time-out or wake, sent already holds the bytes handed over, so the caller can see
        // partial progress.
        if (ready != NetResult::Ok) return ready;
    }
    return NetResult::Ok;
}

NetResult SocketRecv(Socket s, void* buffer, size_t size, int timeoutMs, const Event* wake,
                     size_t& got) {
    got = 0;
    if (s < 0) return NetResult::Failed;
    const auto start = Clock::now();
    // Without a wake event to look at first, bytes already there are taken at once.
    bool wait = wake != nullptr;
    for (;;) {
        if (wait) {
            const NetResult ready = WaitReady(s, POLLIN, Left(timeoutMs, start), wake);
            if (ready != NetResult::Ok) return ready;
        }
        // Every later pass waits first, because the last recv found nothing to read.
        wait = true;
        const ssize_t n = ::recv(Fd(s), buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return NetResult::Ok;
        }
        // With a zero-size buffer, recv returns 0 without meaning end of stream, so that case is
        // Ok rather than Closed.
        if (n == 0) return size == 0 ? NetResult::Ok : NetResult::Closed;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return FromErrno(errno);
    }
}

NetResult SocketPoll(PollItem* items, size_t count, int timeoutMs, const Event* wake) {
    // One array per thread, grown to the most sockets it has waited on.
    thread_local std::vector<pollfd> fds;
    // clear keeps the capacity, so repeated calls do not reallocate.
    fds.clear();
    for (size_t i = 0; i < count; ++i) {
        items[i].ready = 0;
        short events = 0;
        if (items[i].want & kPollRead) events |= POLLIN;
        if (items[i].want & kPollWrite) events |= POLLOUT;
        // A negative descriptor is skipped by poll() itself.
        fds.push_back({items[i].s >= 0 && events != 0 ? Fd(items[i].s) : -1, events, 0});
    }
    // The wake entry goes last so that fds.back() finds it and the first count entries line up
    // with items.
    if (wake) fds.push_back({wake->fd(), POLLIN, 0});
    const auto start = Clock::now();
    for (;;) {
        const int r = poll(fds.data(), fds.size(), Left(timeoutMs, start));
        if (r < 0) {
            if (errno == EINTR) continue;
            return NetResult::Failed;
        }
        // When woken, every item's ready field stays 0.
        if (wake && (fds.back().revents & POLLIN)) return NetResult::Woken;
        if (r == 0) return NetResult::TimedOut;
        for (size_t i = 0; i < count; ++i) {
            const short got = fds[i].revents;
            // A hang-up counts as readable, so the caller's next recv sees the end of the stream.
            if (got & (POLLIN | POLLHUP)) items[i].ready |= kPollRead;
            if (got & POLLOUT) items[i].ready |= kPollWrite;
            if (got & (POLLERR | POLLNVAL)) items[i].ready |= kPollError;
        }
        return NetResult::Ok;
    }
}

bool PeerAddress(Socket s, uint32_t& addressNetworkOrder, uint16_t& port) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (s < 0 || getpeername(Fd(s), reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    addressNetworkOrder = peer.sin_addr.s_addr;
    port = ntohs(peer.sin_port);
    return true;
}

// Reads and discards until the first EAGAIN, end of stream or error, and returns how many bytes
// were dropped.
size_t SocketDrain(Socket s) {
    if (s < 0) return 0;
    size_t total = 0;
    uint8_t scratch[4096];
    for (;;) {
        const ssize_t n = ::recv(Fd(s), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return total; // nothing more now, closed, or an error the exchange will meet
    }
}

bool SocketSetTimeouts(Socket s, uint32_t sendMs, uint32_t recvMs) {
    // Example: 1500 ms gives 1 s and 500000 µs. SocketSend and SocketRecv pass MSG_DONTWAIT, so
    // these limits do not bound them.
    const timeval snd{static_cast<time_t>(sendMs / 1000),
                      static_cast<suseconds_t>((sendMs % 1000) * 1000)};
    const timeval rcv{static_cast<time_t>(recvMs / 1000),
                      static_cast<suseconds_t>((recvMs % 1000) * 1000)};
    return setsockopt(Fd(s), SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) == 0 &&
           setsockopt(Fd(s), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) == 0;
}

bool SocketSetRecvBuffer(Socket s, int bytes) {
    return setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool SocketSetLinger(Socket s, bool on, int seconds) {
    // Turning linger on with 0 seconds makes close reset the connection rather than shut it down
    // in order.
    const linger l{on ? 1 : 0, seconds};
    return setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool SocketSetBlocking(Socket s, bool blocking) {
    int nonBlocking = blocking ? 0 : 1;
    // FIONBIO takes a non-zero value to mean non-blocking, the reverse of the blocking argument.
    return ioctl(Fd(s), FIONBIO, &nonBlocking) == 0;
}

} // namespace velk::os
