/*
 * Lets a simulated terminal answer one TCP host at a time on 127.0.0.1. A single thread in Loop
 * polls a wake pipe, the listening socket and the current client. Client bytes go through the
 * frame assembler, and each whole frame goes to the responder, which fills in the reply and the
 * faults to apply; Answer then writes the reply shaped by those faults. Other threads reach the
 * loop only through the outbox and the wake pipe, and Stop sets stop_, which also ends any Pause,
 * before joining the thread and closing the descriptors.
 */
#include "tcp_server.h"

#include "frames/frame.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::termsim {

namespace {

void SetError(std::string* error, const std::string& text) {
    // errno is read here, so this must come directly after the failing call.
    if (error != nullptr) *error = text + ": " + std::strerror(errno);
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

TcpServer::TcpServer(Responder responder) : responder_(std::move(responder)) {}

TcpServer::~TcpServer() {
    Stop();
}

bool TcpServer::Start(uint16_t port, std::string* error) {
    if (thread_.joinable()) return true;
    // Non-blocking, so Wake never blocks and the drain loop ends once the pipe is empty.
    if (pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        SetError(error, "pipe");
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname rewrites local with the bound address, which gives the port chosen when port is
    // 0.
    socklen_t len = sizeof local;
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listenFd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        SetError(error, "listen on 127.0.0.1:" + std::to_string(port));
        CloseFd(listenFd_);
        CloseFd(wakeFds_[0]);
        CloseFd(wakeFds_[1]);
        return false;
    }
    port_ = ntohs(local.sin_port);
    {
        std::lock_guard lock(mu_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void TcpServer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    // The notify ends a Pause in the loop thread and Wake ends its poll; either way the loop then
    // sees stop_ and returns.
    stopped_.notify_all();
    Wake();
    thread_.join();
    DropClient(false);
    CloseFd(listenFd_);
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
}

void TcpServer::Wake() {
    const uint8_t one = 1;
    // If the pipe is full, the write fails and is ignored, since the loop already has bytes to
    // read.
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &one, 1);
}

void TcpServer::SendBytes(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard lock(mu_);
        outbox_.push_back(bytes);
    }
    Wake();
}

void TcpServer::Loop() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
        }
        pollfd fds[3] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {clientFd_, POLLIN, 0}};
        // The client is polled only while one is connected: 3 descriptors then, 2 otherwise.
        const int r = poll(fds, clientFd_ >= 0 ? 3 : 2, -1);
        // A poll failure other than EINTR ends the loop for good; Stop still joins the thread.
        if (r < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            uint8_t drain[64];
            // Drains every wake byte, as one pass may serve several Wakes.
            while (read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
            std::vector<std::vector<uint8_t>> out;
            {
                std::lock_guard lock(mu_);
                // Swapped out under the lock and written after it, so a slow write does not hold
                // mu_.
                out.swap(outbox_);
            }
            for (const auto& bytes : out)
                Write(bytes.data(), bytes.size());
        }
        if (fds[1].revents & POLLIN) Accept();
        // Hang-up and error also go to ReadClient, where recv then returns 0 or fails and the
        // client is dropped.
        if (clientFd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadClient();
    }
}

void TcpServer::Accept() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    DropClient(false); // one host at a time: the newest one
    clientFd_ = fd;
    // A partial frame from the old connection must not join the new connection's bytes.
    assembler_.Reset();
    ++connections_;
}

void TcpServer::ReadClient() {
    uint8_t chunk[4096];
    const ssize_t n = recv(clientFd_, chunk, sizeof chunk, 0);
    if (n > 0) {
        assembler_.Feed(chunk, static_cast<size_t>(n),
                        [this](const uint8_t* f, size_t s) { OnFrame(f, s); });
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        DropClient(false); // the host closed or the connection broke
    }
}

void TcpServer::OnFrame(const uint8_t* frame, size_t size) {
    if (clientFd_ < 0) return; // the connection went while earlier frames were answered
    Faults faults;
    const size_t n = responder_(frame, size, replyBuf_.data(), replyBuf_.size(), faults);
    if (n == 0) return;
    Answer(replyBuf_.data(), n, faults);
}

void TcpServer::Answer(const uint8_t* reply, size_t size, const Faults& f) {
    // silent outranks closing or resetting, which in turn outrank any reshaping.
    if (f.silent) return;
    if (f.closeInstead || f.resetInstead) {
        DropClient(f.resetInstead);
        return;
    }
    size_t n = size;
    const uint8_t* bytes = reply;
    if (f.Any()) {
        n = ReshapeReply(f, reply, size, shapedBuf_.data(), shapedBuf_.size());
        bytes = shapedBuf_.data();
        if (n == 0) return;
    }
    // Pause returns false once Stop has begun, and the rest of the reply is then dropped.
    if (f.delayMs > 0 && !Pause(f.delayMs)) return;
    if (f.foreignFirst >= 0 && n >= proto::kOverheadBytes) {
        // Another terminal on the same connection answers first.
        Faults other = f;
        // The foreign frame keeps the other faults but carries foreignFirst's address, and is
        // neither corrupted nor truncated.
        other.replyAddress = f.foreignFirst;
        other.corruptAt = -1;
        other.truncateBy = 0;
        std::vector<uint8_t> foreign(n + 1);
        foreign.resize(ReshapeReply(other, bytes, n, foreign.data(), foreign.size()));
        Write(foreign.data(), foreign.size());
    }
    if (f.unsolicitedFirst) {
        // From the terminal that answers, as a real-time record is.
        const auto frame =
            RealTimeRecordFrame(proto::ReadLe16(bytes + proto::kAddressOffset), recordSequence_++);
        Write(frame.data(), frame.size());
        if (!Pause(f.unsolicitedGapMs)) return;
    }
    if (!f.leading.empty()) Write(f.leading.data(), f.leading.size());
    // With n 10 and splitPieces 3, pieces of 3 and 3 bytes go first and the last 4 go with the
    // trailing bytes; pieces never exceed n, so none is empty.
    const size_t pieces = f.splitPieces > 1 ? std::min<size_t>(f.splitPieces, n) : 1;
    size_t at = 0;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t end = i + 1 == pieces ? n : at + n / pieces;
        if (i + 1 < pieces) {
            Write(bytes + at, end - at);
            if (!Pause(f.splitGapMs)) return;
        } else {
            // The last piece and any trailing bytes leave in one write.
            std::vector<uint8_t> last(bytes + at, bytes + end);
            last.insert(last.end(), f.trailing.begin(), f.trailing.end());
            Write(last.data(), last.size());
        }
        at = end;
    }
}

bool TcpServer::Pause(int ms) {
    std::unique_lock lock(mu_);
    // wait_for returns the predicate, so this is true after the full wait and false as soon as
    // stop_ is set.
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void TcpServer::Write(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count && clientFd_ >= 0) {
        const ssize_t n = send(clientFd_, bytes + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{clientFd_, POLLOUT, 0};
            // Each time the socket is full, the write waits up to a second for room; after that
            // the rest of the bytes is dropped, but the connection stays open.
            if (poll(&p, 1, 1000) <= 0) return; // the host reads nothing: give up
        } else {
            return;
        }
    }
}

void TcpServer::DropClient(bool reset) {
    if (clientFd_ < 0) return;
    if (reset) {
        const linger abort{1, 0}; // closing now sends a reset
        setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    CloseFd(clientFd_); // the assembler starts afresh with the next connection
}

} // namespace velk::termsim
