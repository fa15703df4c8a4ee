/*
 * Opens a serial device node on Linux and drives it: checks the node before and after opening,
 * claims it for this process, sets line parameters and modem lines, flushes, reads and writes
 * without blocking, and waits for input or room to write. While no device is open, every other
 * call reports failure: false, -1 with EBADF, or a wait result. SetWaitedOn adds an epoll set that
 * the shutdown-aware WaitInput polls in place of the descriptor. Close releases both descriptors
 * and the exclusive mode.
 */
#include "os/serial_device.h"
#include "os/linux/serial_termios.h"
#include "os/os.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace velk::os {

namespace {

// error may be null; the caller then gets only the returned bool.
void Fail(SerialDevice::OpenError* error, SerialDevice::OpenError value) {
    if (error) *error = value;
}

} // namespace

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(const std::string& path, OpenError* error) {
    // Set to None first, so a success leaves None.
    Fail(error, OpenError::None);
    // Opening again while open fails and leaves the open device as it is.
    if (fd_ >= 0 || path.empty()) {
        Fail(error, OpenError::Failed);
        return false;
    }
    // Look before opening: opening some nodes (FIFOs, other devices) has effects.
    struct stat st {};
    // stat does not open the node; ENOENT or ENOTDIR mean no such node.
    if (::stat(path.c_str(), &st) != 0) {
        Fail(error, errno == ENOENT || errno == ENOTDIR ? OpenError::NotFound
                    : errno == EACCES                   ? OpenError::Denied
                                                        : OpenError::Failed);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        Fail(error, OpenError::NotTerminal);
        return false;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for carrier and makes Read and Write return at once; O_CLOEXEC keeps it out of
    // started programs.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, errno == EBUSY                      ? OpenError::Busy
                    : errno == ENOENT                   ? OpenError::NotFound
                    : errno == EACCES || errno == EPERM ? OpenError::Denied
                                                        : OpenError::Failed);
        return false;
    }
    // Checked again on the descriptor itself, since the path may name another node by now; isatty
    // turns away character devices that are not terminals.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        Fail(error, OpenError::NotTerminal);
        return false;
    }
    // TIOCEXCL keeps other users out, but not root; the advisory lock covers
    // every process that opens the port through this code.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        Fail(error, busy ? OpenError::Busy : OpenError::Failed);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    return true;
}

bool SerialDevice::Close() {
    // The watch set is closed even when no device is open.
    if (watch_ >= 0) ::close(watch_);
    watch_ = -1;
    if (fd_ < 0) return false;
    ::ioctl(fd_, TIOCNXCL);
    const int fd = fd_;
    // fd_ is cleared before the close, so the object reads as closed whatever close returns.
    fd_ = -1;
    return ::close(fd) == 0;
}

bool SerialDevice::Configure(const LineConfig& config) {
    termios t{};
    // Starts from the current settings, so fields ApplyLineConfig leaves alone keep their values.
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return false;
    bool arbitraryRate = false;
    bool tookAll = ApplyLineConfig(t, config, arbitraryRate);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // A rate termios cannot express is set after tcsetattr; its failure makes the result false
    // while the other settings stay applied.
    if (arbitraryRate && !SetArbitraryBaud(fd_, config.baudRate)) tookAll = false;
    return tookAll;
}

bool SerialDevice::SetModemLines(bool dtr, bool rts) {
    if (fd_ < 0) return false;
    // Each line lands in exactly one mask: dtr on and rts off give on = DTR, off = RTS. Each ioctl
    // runs only for a non-empty mask, and the second runs even when the first fails.
    const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    const int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    bool ok = true;
    if (on && ::ioctl(fd_, TIOCMBIS, &on) != 0) ok = false;
    if (off && ::ioctl(fd_, TIOCMBIC, &off) != 0) ok = false;
    return ok;
}

bool SerialDevice::Purge(enum Purge which) {
    if (fd_ < 0) return false;
    // Anything other than Input or Output flushes both queues.
    const int queue = which == Purge::Input    ? TCIFLUSH
                      : which == Purge::Output ? TCOFLUSH
                                               : TCIOFLUSH;
    return ::tcflush(fd_, queue) == 0;
}

ssize_t SerialDevice::Read(uint8_t* buffer, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // Non-blocking: with no input waiting, read returns -1 with EAGAIN.
    return ::read(fd_, buffer, size);
}

ssize_t SerialDevice::Write(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::write(fd_, bytes, count);
}

bool SerialDevice::SetWaitedOn(bool watched) {
    if (fd_ < 0) return false;
    // Made at the first call, before any thread waits on the device.
    if (watch_ < 0) {
        // Unwatching before any set exists makes no set and returns false.
        if (!watched) return false;
        watch_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (watch_ < 0) return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd_;
    // EEXIST and ENOENT count as success, so repeating a call changes nothing.
    if (watched) return ::epoll_ctl(watch_, EPOLL_CTL_ADD, fd_, &ev) == 0 || errno == EEXIST;
    return ::epoll_ctl(watch_, EPOLL_CTL_DEL, fd_, &ev) == 0 || errno == ENOENT;
}

IoWait SerialDevice::WaitInput(const Event& shutdown, int timeoutMs) {
    // The device is watched through its epoll set (SetWaitedOn), which
    // becomes readable when the device has input or hangs up.
    const int watched = watch_ >= 0 ? watch_ : fd_;
    for (;;) {
        pollfd fds[2] = {{shutdown.fd(), POLLIN, 0}, {watched, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return IoWait::Failed;
        }
        // The shutdown event wins over input that arrived in the same poll.
        if (fds[0].revents != 0) return IoWait::Shutdown;
        if (watched == watch_ && fds[1].revents & POLLIN) {
            epoll_event ev{};
            // None: the device left the set since; the caller looks again.
            if (::epoll_wait(watch_, &ev, 1, 0) != 1) return IoWait::Timeout;
            return ev.events & (EPOLLHUP | EPOLLERR) ? IoWait::HungUp : IoWait::Ready;
        }
        // POLLNVAL: the descriptor is no longer open.
        if (fds[1].revents & POLLNVAL) return IoWait::Closed; // closed under the caller
        if (fds[1].revents & (POLLHUP | POLLERR)) return IoWait::HungUp;
        return r == 0 ? IoWait::Timeout : IoWait::Ready;
    }
}

IoWait SerialDevice::WaitOutput(const Event& shutdown) {
    for (;;) {
        pollfd fds[2] = {{shutdown.fd(), POLLIN, 0}, {fd_, POLLOUT, 0}};
        // Waits without end; only the shutdown event or room to write ends it.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return IoWait::Failed;
        }
        if (fds[0].revents != 0) return IoWait::Shutdown;
        if (fds[1].revents & POLLNVAL) return IoWait::Closed;
        return IoWait::Ready; // room to write, or a hangup that the next write reports
    }
}

// Without a shutdown event; polls the descriptor directly, never the watch set.
IoWait SerialDevice::WaitInput(int timeoutMs) {
    for (;;) {
        pollfd fd{fd_, POLLIN, 0};
        const int r = ::poll(&fd, 1, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return IoWait::Failed;
        }
        if (fd.revents & POLLNVAL) return IoWait::Closed;
        if (fd.revents & (POLLHUP | POLLERR)) return IoWait::HungUp;
        return r == 0 ? IoWait::Timeout : IoWait::Ready;
    }
}

IoWait SerialDevice::WaitOutput(int timeoutMs) {
    for (;;) {
        pollfd fd{fd_, POLLOUT, 0};
        const int r = ::poll(&fd, 1, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return IoWait::Failed;
        }
        if (fd.revents & POLLNVAL) return IoWait::Closed;
        // A hangup makes poll return above zero and so reads as Ready here; the next write reports
        // it.
        return r == 0 ? IoWait::Timeout : IoWait::Ready;
    }
}

bool SerialDevice::ReadLineCounters(LineCounters& out) const {
    if (fd_ < 0) return false;
    serial_icounter_struct ic{};
    // Fails on drivers without TIOCGICOUNT; the counts are running totals, so two reads give the
    // events in between.
    if (::ioctl(fd_, TIOCGICOUNT, &ic) != 0) return false;
    out.dcd = static_cast<uint32_t>(ic.dcd);
    out.rng = static_cast<uint32_t>(ic.rng);
    out.frame = static_cast<uint32_t>(ic.frame);
    out.overrun = static_cast<uint32_t>(ic.overrun);
    out.parity = static_cast<uint32_t>(ic.parity);
    out.brk = static_cast<uint32_t>(ic.brk);
    out.bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
    return true;
}

} // namespace velk::os
