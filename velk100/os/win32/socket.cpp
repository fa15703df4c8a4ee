// Windows Sockets 2. Every wait is a select() on the socket, cut into short
// slices when a wake event is given (Winsock cannot wait on a socket and an
// event object together without changing the socket's blocking mode), so the
// socket's own blocking mode and time-outs never decide how long a call takes.
#include "os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/win32/win32.h"

#include <chrono>
#include <vector>

namespace velk::os {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait with a wake event looks at the event.
constexpr int kWakeSliceMs = 20;
// How often SocketPoll looks at its wake event: short, since the event also
// carries a host's answer to the thread that serves the connections.
constexpr int kPollSliceMs = 5;

// Turns a Socket back into the SOCKET value that TcpSocket and the accept calls cast into it.
SOCKET Sock(Socket s) {
    return static_cast<SOCKET>(s);
}

// Gives the milliseconds left of timeoutMs since start. It is -1 when timeoutMs is negative,
// meaning no limit, and otherwise never below 0. For timeoutMs 100 with 30 ms spent it gives 70;
// with 130 spent it gives 0.
int Left(int timeoutMs, Clock::time_point start) {
    if (timeoutMs < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Chooses the select sets. Read uses the read set, Write the write set, and Connect both the write
// and the exception sets.
enum class Ready { Read, Write, Connect };

// Waits until s is ready, the wake event is set or the time is up.
NetResult WaitReady(Socket s, Ready what, int timeoutMs, const Event* wake) {
    const auto start = Clock::now();
    for (;;) {
        if (wake && wake->IsSet()) return NetResult::Woken;
        int slice = Left(timeoutMs, start);
        // With a wake event each select lasts at most kWakeSliceMs, so the event is looked at
        // between slices. Without one, the rest of the time is a single select, and -1 becomes a
        // null timeval that waits with no limit.
        if (wake && (slice < 0 || slice > kWakeSliceMs)) slice = kWakeSliceMs;
        fd_set readable, writable, failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        if (what == Ready::Read) FD_SET(Sock(s), &readable);
        if (what != Ready::Read) FD_SET(Sock(s), &writable);
        if (what == Ready::Connect) FD_SET(Sock(s), &failed); // a failed connect shows here
        timeval tv{slice / 1000, (slice % 1000) * 1000};
        // Winsock ignores the first argument. r counts the sockets flagged across all three sets.
        const int r = select(0, &readable, &writable, &failed, slice < 0 ? nullptr : &tv);
        if (r == SOCKET_ERROR) return NetResult::Failed;
        if (r > 0) return NetResult::Ok; // ready, or an error the next call reports
        if (wake && wake->IsSet()) return NetResult::Woken;
        // A timeoutMs of 0 still does one select with a zero timeval, a look without waiting,
        // before this gives TimedOut.
        if (Left(timeoutMs, start) == 0) return NetResult::TimedOut;
    }
}

// Only a refusal and a time-out are told apart; every other Winsock code is Failed.
NetResult FromError(int err) {
    switch (err) {
    case WSAECONNREFUSED:
        return NetResult::Refused;
    case WSAETIMEDOUT:
        return NetResult::TimedOut;
    default:
        return NetResult::Failed;
    }
}

} // namespace

// Asks for Winsock 2.0. Each successful call needs its own SocketsCleanup.
bool SocketsStartup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void SocketsCleanup() {
    WSACleanup();
}

Socket TcpSocket() {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // Not inherited by programs the host starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket>(s);
}

void SocketClose(Socket s) {
    // A negative value is taken as no socket and ignored, as in the other calls here that test s
    // >= 0.
    if (s >= 0) closesocket(Sock(s));
}

void SocketShutdownSend(Socket s) {
    // Shuts down only the sending side: the peer sees the end of the stream while this side can
    // still receive.
    if (s >= 0) ::shutdown(Sock(s), SD_SEND);
}

// Connects to an IPv4 address already in network byte order and a port in host order. It gives up
// after timeoutMs, and a negative timeoutMs means no limit.
NetResult TcpConnect(Socket s, uint32_t addressNetworkOrder, uint16_t port, int timeoutMs) {
    if (s < 0) return NetResult::Failed;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = addressNetworkOrder;

    // Connect without blocking, then wait for the outcome within the limit.
    u_long on = 1;
    if (ioctlsocket(Sock(s), FIONBIO, &on) != 0) return NetResult::Failed;
    NetResult result = NetResult::Ok;
    if (::connect(Sock(s), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int err = WSAGetLastError();
        // Any error other than would-block is the answer at once; for example, WSAECONNREFUSED
        // gives Refused.
        if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
            result = FromError(err);
        } else {
            // There is no wake event, so only the time limit ends this wait. A finished attempt,
            // whether it worked or not, marks the socket writable or puts it in the exception set.
            result = WaitReady(s, Ready::Connect, timeoutMs, nullptr);
            if (result == NetResult::Ok) {
                int soError = 0;
                int len = sizeof soError;
                // The connect's own outcome is read from SO_ERROR. A refused attempt leaves
                // WSAECONNREFUSED there, so the result becomes Refused.
                if (getsockopt(Sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
                               &len) != 0)
                    soError = WSAGetLastError();
                if (soError != 0) result = FromError(soError);
            }
        }
    }
    // Every path after the switch to non-blocking returns the socket in blocking mode, whatever
    // mode it had before.
    u_long off = 0;
    ioctlsocket(Sock(s), FIONBIO, &off);
    return result;
}

// Binds to every local IPv4 address on port and listens with backlog. Port 0 lets the system
// choose, and LocalPort reads the choice back.
bool TcpListen(Socket s, uint16_t port, int backlog) {
    if (s < 0) return false;
    // Winsock's SO_REUSEADDR would let another program take a port in use;
    // exclusive use is its safe form (a closed listener's port binds again at once).
    const BOOL one = TRUE;
    setsockopt(Sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(Sock(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
    return ::listen(Sock(s), backlog) == 0;
}

// Gives the port in host order, or 0 when s is negative or getsockname fails.
uint16_t LocalPort(Socket s) {
    sockaddr_in local{};
    int len = sizeof local;
    if (s < 0 || getsockname(Sock(s), reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

// Waits for a connection until timeoutMs runs out, ending early with Woken when wake is set.
// accepted stays kInvalidSocket unless Ok is returned.
NetResult TcpAccept(Socket listener, int timeoutMs, const Event* wake, Socket& accepted) {
    accepted = kInvalidSocket;
    if (listener < 0) return NetResult::Failed;
    const auto start = Clock::now();
    for (;;) {
        // Left keeps one deadline across retries. A connection lost between the wait and accept
        // uses up part of the same timeoutMs rather than starting a fresh one.
        const NetResult ready = WaitReady(listener, Ready::Read, Left(timeoutMs, start), wake);
        if (ready != NetResult::Ok) return ready;
        const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            // An accepted socket inherits the listener's mode; the caller sets its own.
            u_long off = 0;
            ioctlsocket(s, FIONBIO, &off);
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            accepted = static_cast<Socket>(s);
            return NetResult::Ok;
        }
        // A connection that went away between the wait and accept: wait for the next.
        const int err = WSAGetLastError();
        // With a non-blocking listener an empty queue reads as WSAEWOULDBLOCK. These three codes
        // go back to waiting; any other ends the call with Failed.
        if (err == WSAEWOULDBLOCK || err == WSAECONNRESET || err == WSAEINTR) continue;
        return NetResult::Failed;
    }
}

// Takes one pending connection without waiting, provided the listener does not block. TimedOut
// means none is pending.
NetResult TcpAcceptNow(Socket listener, Socket& accepted, uint32_t& addressNetworkOrder,
                       uint16_t& port) {
    accepted = kInvalidSocket;
    if (listener < 0) return NetResult::Failed;
    for (;;) {
        sockaddr_in peer{};
        int len = sizeof peer;
        const SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&peer), &len);
        if (s != INVALID_SOCKET) {
            u_long on = 1;
            // Unlike TcpAccept, this leaves the accepted socket non-blocking.
            ioctlsocket(s, FIONBIO, &on);
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            accepted = static_cast<Socket>(s);
            // The peer's address and port are filled in only for an IPv4 peer; any other family
            // gives 0 for both.
            addressNetworkOrder = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
            port = peer.sin_family == AF_INET ? ntohs(peer.sin_port) : 0;
            return NetResult::Ok;
        }
        // A connection that went away before it was taken: look for the next.
        const int err = WSAGetLastError();
        if (err == WSAECONNRESET || err == WSAEINTR) continue;
        if (err == WSAEWOULDBLOCK) return NetResult::TimedOut;
        return NetResult::Failed;
    }
}

// Sends all size bytes unless an error, the wake event or the one deadline for the whole call
// stops it. sent tells how many bytes went out even when the result is not Ok.
NetResult SocketSend(Socket s, const void* data, size_t size, int timeoutMs, const Event* wake,
                     size_t& sent) {
    sent = 0;
    if (s < 0) return NetResult::Failed;
    const auto start = Clock::now();
    const auto* bytes = reinterpret_cast<const char*>(data);
    while (sent < size) {
        const NetResult ready = WaitReady(s, Ready::Write, Left(timeoutMs, start), wake);
        if (ready != NetResult::Ok) return ready;
        const size_t rest = size - sent;
        // At most 64 KiB goes per send, which keeps the length within an int. For example, 100000
        // bytes go as 65536 and then 34464, each after its own wait for writability.
        const int chunk = rest > 65536 ? 65536 : static_cast<int>(rest);
        const int n = ::send(Sock(s), bytes + sent, chunk, 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int err = WSAGetLastError();
        // A would-block or interrupted send goes back to waiting for writability under the same
        // deadline.
        if (n == SOCKET_ERROR && err != WSAEWOULDBLOCK && err != WSAEINTR) return FromError(err);
    }
    return NetResult::Ok;
}

// Receives once and returns Ok after the first recv that yields bytes, which may be fewer than
// size. A size above 0x7FFFFFFF is cut to fit recv's int length.
NetResult SocketRecv(Socket s, void* buffer, size_t size, int timeoutMs, const Event* wake,
                     size_t& got) {
    got = 0;
    if (s < 0) return NetResult::Failed;
    const auto start = Clock::now();
    const int want = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    for (;;) {
        const NetResult ready = WaitReady(s, Ready::Read, Left(timeoutMs, start), wake);
        if (ready != NetResult::Ok) return ready;
        const int n = ::recv(Sock(s), static_cast<char*>(buffer), want, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return NetResult::Ok;
        }
        // Zero bytes means the peer shut its sending side, which is reported as Closed. With size
        // 0, a zero-byte recv is just an empty read.
        if (n == 0) return size == 0 ? NetResult::Ok : NetResult::Closed;
        const int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
        return FromError(err);
    }
}

// Clears every item's ready, then sets it from its want. It returns Ok once any socket is flagged,
// Woken when wake is set, and TimedOut when timeoutMs runs out.
NetResult SocketPoll(PollItem* items, size_t count, int timeoutMs, const Event* wake) {
    // Kept per thread and reused across calls, so once the vector has grown a poll does not
    // allocate again.
    thread_local std::vector<WSAPOLLFD> fds;
    fds.clear();
    for (size_t i = 0; i < count; ++i) {
        items[i].ready = 0;
        SHORT events = 0;
        if (items[i].want & kPollRead) events |= POLLRDNORM;
        if (items[i].want & kPollWrite) events |= POLLWRNORM;
        // WSAPoll skips an entry whose socket is negative.
        WSAPOLLFD p{};
        // An item with nothing wanted still gets an entry, which keeps fds[i] lined up with
        // items[i] for the result loop below.
        p.fd = items[i].s >= 0 && events != 0 ? Sock(items[i].s) : INVALID_SOCKET;
        p.events = events;
        fds.push_back(p);
    }
    // With no socket to poll, the loop sleeps instead of polling, so it still keeps the time limit
    // and looks at the wake event.
    bool any = false;
    for (const WSAPOLLFD& p : fds)
        any = any || p.fd != INVALID_SOCKET;
    const auto start = Clock::now();
    for (;;) {
        if (wake && wake->IsSet()) return NetResult::Woken;
        int slice = Left(timeoutMs, start);
        // With a wake event each WSAPoll lasts at most kPollSliceMs. For example, timeoutMs 12
        // runs slices of 5, 5 and 2, then gives TimedOut.
        if (wake && (slice < 0 || slice > kPollSliceMs)) slice = kPollSliceMs;
        int r = 0;
        if (any) {
            r = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), slice);
            if (r == SOCKET_ERROR) return NetResult::Failed;
        } else {
            // Without sockets and without a limit, this sleeps in kPollSliceMs steps until the
            // wake event is set.
            Sleep(slice < 0 ? kPollSliceMs : slice);
        }
        if (r > 0) {
            for (size_t i = 0; i < count; ++i) {
                const SHORT got = fds[i].revents;
                // A hang-up reads as readable, so the caller's next recv sees the close. Errors
                // and invalid sockets get their own kPollError bit.
                if (got & (POLLRDNORM | POLLHUP)) items[i].ready |= kPollRead;
                if (got & POLLWRNORM) items[i].ready |= kPollWrite;
                if (got & (POLLERR | POLLNVAL)) items[i].ready |= kPollError;
            }
            return NetResult::Ok;
        }
        if (wake && wake->IsSet()) return NetResult::Woken;
        if (Left(timeoutMs, start) == 0) return NetResult::TimedOut;
    }
}

// Gives the remote IPv4 address and port. It returns false for a negative socket, an unconnected
// one or a peer of another family, leaving the outputs untouched.
bool PeerAddress(Socket s, uint32_t& addressNetworkOrder, uint16_t& port) {
    sockaddr_in peer{};
    int len = sizeof peer;
    if (s < 0 || getpeername(Sock(s), reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    addressNetworkOrder = peer.sin_addr.s_addr;
    port = ntohs(peer.sin_port);
    return true;
}

// Throws away the bytes already queued and returns how many were discarded.
size_t SocketDrain(Socket s) {
    if (s < 0) return 0;
    size_t total = 0;
    char scratch[4096];
    // Only what is there now: ask how much waits, never more (the socket may block).
    for (;;) {
        u_long waiting = 0;
        if (ioctlsocket(Sock(s), FIONREAD, &waiting) != 0 || waiting == 0) return total;
        // For 10000 waiting bytes the loop reads 4096, 4096 and then 1808, asking FIONREAD again
        // before each read.
        const int want = waiting < sizeof scratch ? static_cast<int>(waiting) : sizeof scratch;
        const int n = ::recv(Sock(s), scratch, want, 0);
        if (n <= 0) return total;
        total += static_cast<size_t>(n);
    }
}

// Sets the send and receive time-outs in milliseconds, with 0 meaning none. These bound only plain
// blocking calls, since the functions above set their own wait lengths through select and WSAPoll.
bool SocketSetTimeouts(Socket s, uint32_t sendMs, uint32_t recvMs) {
    const DWORD snd = sendMs;
    const DWORD rcv = recvMs;
    return setsockopt(Sock(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&snd),
                      sizeof snd) == 0 &&
           setsockopt(Sock(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&rcv),
                      sizeof rcv) == 0;
}

bool SocketSetRecvBuffer(Socket s, int bytes) {
    return setsockopt(Sock(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

// With on and 0 seconds, closing resets the connection and drops unsent data.
bool SocketSetLinger(Socket s, bool on, int seconds) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = static_cast<u_short>(seconds);
    return setsockopt(Sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                      sizeof l) == 0;
}

// FIONBIO takes 1 for non-blocking, so blocking true passes 0.
bool SocketSetBlocking(Socket s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(Sock(s), FIONBIO, &nonBlocking) == 0;
}

} // namespace velk::os
