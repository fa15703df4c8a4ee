// The reader thread: waits on the line and the shutdown event together, gathers
// received bytes into blocks and posts each block to the port window.
#include "serial/line_events.h"
#include "serial/port_link.h"
#include "velk100.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

// Hands `count` (1 or more) bytes to the port window in a zero-terminated
// block; false when that failed (the caller raises the notice).
bool PostReceived(const PortLink& link, const uint8_t* bytes, size_t count) {
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(count + 1));
    if (!block) return false;
    std::memcpy(block, bytes, count);
    block[count] = 0;
    if (!os::PostMessage(link.portWnd, WM_COMM_RXDATA, count, reinterpret_cast<intptr_t>(block))) {
        os::LocalFree(block);
        return false;
    }
    return true;
}

// Posts what the line counters say happened since the last look; false when
// posting failed (the caller raises the notice).
bool ReportLineEvents(const PortLink& link, os::LineCounters& last) {
    os::LineCounters now;
    if (!link.port->ReadLineCounters(now)) return true;
    const LineEvents events = CompareLineCounters(last, now);
    last = now;
    if (events.errors != 0 &&
        !os::PostMessage(link.sessionWnd, WM_COMM_LINEERROR, 0, events.errors))
        return false;
    return events.modem == 0 || os::PostMessage(link.sessionWnd, WM_COMM_MODEM, 0, events.modem);
}

// Milliseconds until the gathered bytes are due; -1 waits without limit.
int PollTimeout(size_t gathered, uint32_t interval, Clock::time_point lastByte) {
    if (gathered == 0 || interval == 0) return -1;
    const auto due = lastByte + std::chrono::milliseconds(interval);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

// Frame-end delivery: the gathered bytes end where a frame ends.
bool EndsAtFrameEnd(const PortLink& link, const uint8_t* bytes, size_t count) {
    const FrameEndTest test = link.frameEnd ? link.frameEnd->load() : nullptr;
    return test != nullptr && test(bytes, count);
}

} // namespace

void RunReader(const PortLink& link) {
    os::SerialDevice& port = *link.port;
    LineTurns& turns = *link.turns;
    GatheredBytes& g = turns.gathered;
    os::LineCounters counters;
    const bool hasCounters = port.ReadLineCounters(counters);
    if (link.readerReady) link.readerReady->Set();

    std::unique_lock hold(turns.mu);
    for (;;) {
        const int timeout = PollTimeout(g.count, link.readInterval, g.lastByte);
        hold.unlock();
        const os::IoWait r = port.WaitInput(turns.wake, timeout);
        hold.lock();
        if (turns.stopping) break;
        if (turns.callerHolds) {
            // A command's exchange has the line: wait until it is given back.
            turns.readerParked = true;
            turns.cv.notify_all();
            turns.cv.wait(hold, [&] { return !turns.callerHolds || turns.stopping; });
            turns.readerParked = false;
            if (turns.stopping) break;
            turns.wake.Reset();
            // The caller raised the notice for a line that failed under it.
            if (link.failed->load()) break;
            continue;
        }
        if (r == os::IoWait::Shutdown) {
            // Woken for a caller that has already given the line back.
            turns.wake.Reset();
            continue;
        }
        // Failures are told (message box included) without holding the line.
        const auto fail = [&] {
            hold.unlock();
            ReportLineFailure(link);
            hold.lock();
        };
        if (r == os::IoWait::Failed) {
            fail();
            break;
        }
        if (r == os::IoWait::Closed) break;
        if (hasCounters && !ReportLineEvents(link, counters)) {
            fail();
            break;
        }

        bool hungUp = false;
        bool frameEnd = false;
        if (r == os::IoWait::Ready || r == os::IoWait::HungUp) {
            const ssize_t n = port.Read(g.bytes + g.count, kReadBufferSize - g.count);
            if (n > 0) {
                g.count += static_cast<size_t>(n);
                g.lastByte = Clock::now();
                frameEnd = EndsAtFrameEnd(link, g.bytes, g.count);
            } else if (n < 0 && errno == EBADF) {
                break;
            } else if (n == 0 || !(errno == EAGAIN || errno == EINTR) || r == os::IoWait::HungUp) {
                hungUp = true; // end of file, EIO, or a hangup with nothing left to read
            }
        }

        const bool full = g.count == kReadBufferSize;
        const bool quiet =
            g.count > 0 && link.readInterval > 0 &&
            Clock::now() >= g.lastByte + std::chrono::milliseconds(link.readInterval);
        if (g.count > 0 && (full || quiet || hungUp || frameEnd)) {
            const bool posted = PostReceived(link, g.bytes, g.count);
            g.count = 0;
            if (!posted) {
                fail();
                break;
            }
        }
        if (hungUp) {
            fail();
            break;
        }
    }
    turns.readerEnded = true;
    hold.unlock();
    turns.cv.notify_all();

    port.Purge(os::Purge::Input);
    EndPause(link);
}

} // namespace velk
