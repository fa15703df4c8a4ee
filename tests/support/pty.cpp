/*
 * Opens a pseudo-terminal pair and keeps the master side for the test, while the slave's path goes
 * to the code under test. The constructor puts the slave in raw mode so bytes pass unchanged, and
 * makes the master non-blocking so that Write and ReadLoop wait with poll. Read and ReadUntilQuiet
 * both call ReadLoop and differ only in what stops it: a byte count, or a gap with no new data.
 */
#include "pty.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace velk::test {

Pty::Pty() {
    // posix_openpt rather than openpty: this folder's pty.h would hide <pty.h>.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        std::perror("posix_openpt");
        std::abort();
    }
    char name[256] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) std::abort();
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void Pty::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

static std::vector<uint8_t> ReadLoop(int fd, size_t count, int quietMs, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        int wait = static_cast<int>(left);
        // Once some data has arrived, the wait shrinks to quietMs, so a silent gap that long ends
        // the read; a negative quietMs turns this off. Example: with quietMs 50 and 900 ms left,
        // poll waits 50 ms.
        if (quietMs >= 0 && !out.empty() && quietMs < wait) wait = quietMs;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r == 0) {
            // Before the first byte a timeout only loops, so a quiet line lasts until the
            // deadline.
            if (quietMs >= 0 && !out.empty()) break;
            continue;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        uint8_t buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            break;
        }
    }
    return out;
}

std::vector<uint8_t> Pty::Read(size_t count, int timeoutMs) {
    return ReadLoop(master_, count, -1, timeoutMs);
}

std::vector<uint8_t> Pty::ReadUntilQuiet(int quietMs, int timeoutMs) {
    // SIZE_MAX means the count never stops it, leaving only a quiet gap or the deadline.
    return ReadLoop(master_, SIZE_MAX, quietMs, timeoutMs);
}

} // namespace velk::test
