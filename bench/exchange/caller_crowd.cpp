// The crowd of callers: one epoll loop over every open call.
#include "caller_crowd.h"

#include "caller.h"
#include "timing.h"
#include "velk100.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::bench {

namespace {

struct Call {
    int fd = -1;
    bool connected = false;
    std::vector<uint8_t> request, expected, got;
    Clock::time_point start;
};

} // namespace

// Rebuilds the expected reply locally with the same library calls the benchmark hosts use, so a
// caller can compare what it receives byte for byte; an empty result means the frame could not be
// answered.
std::vector<uint8_t> EchoAnswer(const uint8_t* frame, size_t size) {
    uint8_t records[1000];
    int32_t count = 0;
    // A frame longer than the 1000-byte record buffer, a failed parse or zero records all give an
    // empty answer.
    if (frame == nullptr || size > sizeof records ||
        GetRealTimeRecord(frame, static_cast<int32_t>(size), records, &count) != VELK_OK ||
        count <= 0)
        return {};
    uint8_t reply[64] = {};
    // The reply starts as a copy of at most the frame's first 7 bytes, with the rest zero, before
    // PackResponseByte fills it in and sets length.
    std::copy(frame, frame + std::min<size_t>(size, 7), reply);
    int32_t length = sizeof reply;
    if (PackResponseByte(reply, &length, records, 4) != VELK_OK) return {};
    return std::vector<uint8_t>(reply, reply + length);
}

CrowdResult RunCrowd(uint16_t port, int calls, int atOnce, uint32_t firstSequence, int timeoutMs) {
    CrowdResult r;
    r.calls = calls;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    // If epoll cannot be created, every call is reported lost and none is made.
    if (ep < 0) {
        r.lost = calls;
        return r;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<Call> slots(static_cast<size_t>(atOnce));
    std::vector<size_t> freeSlots;
    // Indices are pushed in reverse so that back() hands out slot 0 first; the free list is what
    // caps open connections at atOnce.
    for (size_t i = slots.size(); i-- > 0;)
        freeSlots.push_back(i);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(calls));
    int started = 0, open = 0;
    const auto begin = Clock::now();
    // guard is one deadline for the whole run, not one for each call.
    const auto guard = begin + std::chrono::milliseconds(timeoutMs);

    // Closes a call and returns its slot. Nothing received, or a failure, counts as lost; an exact
    // match counts as own and keeps its latency; any other bytes count as wrong.
    const auto end = [&](size_t i, bool failed) {
        Call& c = slots[i];
        if (failed || c.got.empty()) {
            ++r.lost;
        } else if (c.got == c.expected) {
            ++r.own;
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - c.start).count());
        } else {
            ++r.wrong;
        }
        close(c.fd);
        c.fd = -1;
        freeSlots.push_back(i);
        --open;
    };

    std::vector<epoll_event> events(1024);
    // Each pass first tops the open calls up to atOnce, then handles one batch of events; the 100
    // ms epoll timeout lets the guard be checked even when nothing arrives.
    while ((started < calls || open > 0) && Clock::now() < guard) {
        while (started < calls && !freeSlots.empty()) {
            const size_t i = freeSlots.back();
            freeSlots.pop_back();
            Call& c = slots[i];
            termsim::CallerOptions o;
            o.sequence = firstSequence + static_cast<uint32_t>(started);
            // Addresses run from 1 to 60000: sequence 59999 gives 60000, and sequence 60000 wraps
            // back to 1.
            o.address = static_cast<uint16_t>(1 + o.sequence % 60000);
            c.request = termsim::CallerMessage(o);
            c.expected = EchoAnswer(c.request.data(), c.request.size());
            c.got.clear();
            c.connected = false;
            c.start = Clock::now();
            ++started;
            ++open;
            c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // A non-blocking connect normally returns EINPROGRESS, so only other errors end the
            // call at once.
            if (c.fd < 0 ||
                (connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
                 errno != EINPROGRESS)) {
                end(i, true);
                continue;
            }
            epoll_event e{};
            e.events = EPOLLOUT | EPOLLIN;
            // The slot index travels in the event, so each event maps back to its Call without a
            // lookup.
            e.data.u64 = i;
            if (epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e) != 0) end(i, true);
        }
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            const size_t i = events[k].data.u64;
            Call& c = slots[i];
            // A call ended earlier in this same batch has fd -1, so its remaining events are
            // skipped; slots are only handed out again in the next pass.
            if (c.fd < 0) continue;
            // Writability, or an error, marks the end of the connect, and SO_ERROR tells which;
            // the whole request must then go out in a single send.
            if (!c.connected && (events[k].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0 || send(c.fd, c.request.data(), c.request.size(), MSG_NOSIGNAL) !=
                                    static_cast<ssize_t>(c.request.size())) {
                    end(i, true);
                    continue;
                }
                c.connected = true;
                epoll_event e{};
                // From now on only EPOLLIN is watched, which stops an always-writable socket from
                // waking the level-triggered loop again.
                e.events = EPOLLIN;
                e.data.u64 = i;
                epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
                continue;
            }
            if (!c.connected) continue;
            // Reads are drained until EAGAIN; a return of 0 is the server's orderly end, and that
            // settles the call.
            for (;;) {
                uint8_t buf[256];
                const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
                if (got > 0) {
                    // Appending stops once 4096 bytes are held, which bounds memory for a peer
                    // that keeps sending; a last chunk can still bring the total to 4351.
                    if (c.got.size() < 4096) c.got.insert(c.got.end(), buf, buf + got);
                    continue;
                }
                if (got == 0)
                    end(i, false);
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    end(i, true);
                break;
            }
        }
    }
    // Calls still open when the guard expires are counted as lost; calls never started appear in
    // none of the three counts.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].fd >= 0) end(i, true);
    r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    close(ep);
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        // Percentiles are taken by index into the sorted times: with 200 answered calls, the
        // median is element 100 and p95 is element 190.
        r.medianMs = times[times.size() / 2];
        r.p95Ms = times[times.size() * 95 / 100];
    }
    return r;
}

} // namespace velk::bench
