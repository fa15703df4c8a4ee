/*
 * Drives many simulated terminals against one loopback port from a single thread. CallAtOnce keeps
 * one non-blocking connection per Line, sends a frame built by CallFrame, reads until the host
 * closes, then starts that Line's next call. Each Line carries one call's state between epoll
 * events and is found through the event's data pointer. The run keeps one latency per whole answer
 * and counts calls that ended without one.
 */
#include "caller.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkdbench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRecordBytes = 28;
// Room for the answer; filling it ends the call.
constexpr size_t kMaxAnswer = 3100;
constexpr int kGiveUpMs = 20000; // a call with no answer by then has failed

// A terminal's state, reused for each of its calls. Epoll events point at it, so lines is never
// resized once calls begin.
struct Line {
    int fd = -1;
    int address = 0;
    int done = 0; // calls made
    std::vector<uint8_t> frame;
    size_t sent = 0;
    uint8_t answer[kMaxAnswer];
    size_t got = 0;
    Clock::time_point start;
    bool answered = false;
};

} // namespace

// Builds the 37-byte layout the anchor checks. Example: address 1, sequence 1, card 0x10000000
// gives f[7] = 1 and f[11] = 0x10. The checksum is 3 + 1 + 0x10 = 20, stored as 20 in f[35] and 0
// in f[36].
std::vector<uint8_t> CallFrame(int address, uint32_t sequence, uint32_t card) {
    std::vector<uint8_t> f(7 + kRecordBytes + 2, 0);
    f[0] = f[1] = 0xA5;
    f[2] = static_cast<uint8_t>(address);
    f[3] = static_cast<uint8_t>(address >> 8);
    f[4] = 31; // the command, the record and the checksum
    f[6] = 0x03;
    for (int i = 0; i < 4; ++i) {
        f[7 + i] = static_cast<uint8_t>(sequence >> (8 * i));
        f[11 + i] = static_cast<uint8_t>(card >> (8 * (3 - i)));
    }
    unsigned sum = 0;
    for (size_t i = 6; i < 7 + kRecordBytes; ++i)
        sum += f[i];
    f[7 + kRecordBytes] = static_cast<uint8_t>(sum);
    f[8 + kRecordBytes] = static_cast<uint8_t>(sum >> 8);
    return f;
}

CallRun CallAtOnce(uint16_t port, int terminals, int calls, const std::vector<uint32_t>& cards,
                   uint32_t seed) {
    CallRun run;
    std::mt19937 random(seed);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Line> lines(static_cast<size_t>(terminals));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sequences start at seed + 1 and rise across all lines.
    uint32_t sequence = seed;
    int busy = 0;
    // Counts a failure and keeps only the first reason; the caller adjusts busy.
    auto fail = [&](Line& l, const std::string& why) {
        ++run.failed;
        if (run.why.empty()) run.why = why;
        epoll_ctl(ep, EPOLL_CTL_DEL, l.fd, nullptr);
        close(l.fd);
        l.fd = -1;
    };
    // The next call of line l, or none when it has made them all.
    auto begin = [&](Line& l) {
        // A line whose connect fails at once is failed here and makes no further calls.
        if (l.done == calls) return;
        ++l.done;
        l.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(l.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        l.frame = CallFrame(l.address, ++sequence, cards[random() % cards.size()]);
        l.sent = l.got = 0;
        l.answered = false;
        // busy counts lines with a call in progress; the loop runs until none is left.
        ++busy;
        if (connect(l.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            --busy;
            fail(l, std::string("connect: ") + std::strerror(errno));
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.ptr = &l;
        epoll_ctl(ep, EPOLL_CTL_ADD, l.fd, &ev);
    };
    for (int i = 0; i < terminals; ++i) {
        lines[static_cast<size_t>(i)].address = i + 1;
        begin(lines[static_cast<size_t>(i)]);
    }
    epoll_event events[256];
    while (busy > 0) {
        // Gives up only when no socket at all has an event for kGiveUpMs; then every open line is
        // failed.
        const int n = epoll_wait(ep, events, 256, kGiveUpMs);
        if (n == 0) {
            for (Line& l : lines)
                if (l.fd >= 0) fail(l, "no answer within 20 s");
            break;
        }
        for (int k = 0; k < n; ++k) {
            Line& l = *static_cast<Line*>(events[k].data.ptr);
            // An fd of -1 means the line ended with no next call.
            if (l.fd < 0) continue;
            bool ended = false;
            if (l.sent < l.frame.size() && (events[k].events & EPOLLOUT)) {
                // Timing starts at the first send, not at connect.
                if (l.sent == 0) l.start = Clock::now();
                const ssize_t w =
                    send(l.fd, l.frame.data() + l.sent, l.frame.size() - l.sent, MSG_NOSIGNAL);
                if (w > 0) l.sent += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN) ended = true;
                // Once the frame is out, EPOLLOUT is dropped so the writable socket stops waking
                // the loop.
                if (l.sent == l.frame.size()) {
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.ptr = &l;
                    epoll_ctl(ep, EPOLL_CTL_MOD, l.fd, &ev);
                }
            }
            if (events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                // Drains until EAGAIN, end of stream, an error or a full buffer.
                for (;;) {
                    const ssize_t r = recv(l.fd, l.answer + l.got, kMaxAnswer - l.got, 0);
                    if (r > 0) {
                        l.got += static_cast<size_t>(r);
                        if (l.got == kMaxAnswer) ended = true;
                    } else {
                        if (r == 0 || errno != EAGAIN) ended = true;
                        break;
                    }
                    if (ended) break;
                }
                // The answer is whole once the 6 header bytes plus the length in bytes 4 and 5
                // have arrived; the anchor's length 4 means 10 bytes. The time is taken here,
                // before the host closes.
                if (!l.answered && l.got >= 6 &&
                    l.got >= static_cast<size_t>(l.answer[4] | l.answer[5] << 8) + 6u) {
                    l.answered = true;
                    run.micros.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - l.start).count());
                }
            }
            // The call ends only when the host closes, an error occurs or the buffer fills. The
            // same line then starts its next call.
            if (ended) {
                --busy;
                if (l.answered) {
                    epoll_ctl(ep, EPOLL_CTL_DEL, l.fd, nullptr);
                    close(l.fd);
                    l.fd = -1;
                } else {
                    fail(l, "the host closed without a whole answer");
                }
                begin(l);
            }
        }
    }
    close(ep);
    return run;
}

} // namespace velkdbench
