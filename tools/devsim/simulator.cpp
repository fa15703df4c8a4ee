/*
 * Runs a Device behind a pseudo-terminal on a worker thread. Start opens the pair and launches
 * Run. Run polls the master end and a stop pipe, feeds what it reads to a FrameReader and queues
 * each answer. It writes at most one queued frame per pass, then waits gapMs_. Stop writes a byte
 * to the pipe, which ends Run or a waiting WriteAll, joins the thread and closes each descriptor.
 * log_ is called from the worker thread.
 */
#include "simulator.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 lets Stop run again from the destructor after an explicit call without closing a
// descriptor twice.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::string HexDump(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

Simulator::Simulator(std::vector<Peer> peers, int gapMs)
    : device_(std::move(peers)), gapMs_(gapMs) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start() {
    if (thread_.joinable()) return true;
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return false;
    name[sizeof name - 1] = '\0';
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        // Raw mode on the device end, so the terminal layer passes bytes through without echo or
        // line-ending translation.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    // Non-blocking, so a full master makes write return EAGAIN and WriteAll can wait in poll while
    // still watching the stop pipe.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe(stopPipe_) != 0) {
        CloseFd(master_);
        CloseFd(slave_);
        return false;
    }
    path_ = name;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Simulator::Stop() {
    if (thread_.joinable()) {
        const char stop = 1;
        // The result is ignored; the byte only has to wake poll in Run or WriteAll.
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
    CloseFd(master_);
    CloseFd(slave_);
}

bool Simulator::WriteAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[2] = {{master_, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        // Waits up to 100 ms for room; a byte on the stop pipe returns false, which makes Run
        // return.
        if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) return false;
    }
    return true;
}

void Simulator::Run() {
    FrameReader reader;
    std::deque<std::vector<uint8_t>> outgoing;
    auto nextSend = Clock::now();
    for (;;) {
        // With nothing queued, poll blocks until input or stop; otherwise it waits until nextSend,
        // clamped to 0. Example: with a gap of 300 and AT+INQ with two peers, OK goes out at once
        // and the peer frames about 300 and 600 ms later.
        int timeout = -1;
        if (!outgoing.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - Clock::now())
                    .count();
            timeout = static_cast<int>(std::max<long long>(0, wait));
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                reader.Feed(std::span(buffer, static_cast<size_t>(n)));
                while (auto frame = reader.Next()) {
                    // Logs the frame rebuilt from its parts, so bytes discarded between frames
                    // never appear.
                    if (log_) log_("<- " + HexDump(BuildFrame(frame->deviceId, frame->data)));
                    for (auto& answer : device_.Answer(*frame))
                        outgoing.push_back(std::move(answer));
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody on the device end right now; look again shortly.
            pollfd stop{stopPipe_[0], POLLIN, 0};
            // Waiting on the stop pipe alone keeps a repeating hangup report from turning the loop
            // into a busy spin.
            if (poll(&stop, 1, 50) > 0) return;
        }
        if (!outgoing.empty() && Clock::now() >= nextSend) {
            if (log_) log_("-> " + HexDump(outgoing.front()));
            if (!WriteAll(outgoing.front())) return;
            outgoing.pop_front();
            // The gap is counted from the end of the write.
            nextSend = Clock::now() + std::chrono::milliseconds(gapMs_);
        }
    }
}

} // namespace devsim
