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

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

// Hands `count` bytes to the port window in a zero-terminated block.
bool PostReceived(const PortLink& link, const uint8_t* bytes, size_t count) {
    if (count == 0) return false;
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(count + 1));
    if (!block) {
        ReportLineFailure(link);
        return false;
    }
    std::memcpy(block, bytes, count);
    block[count] = 0;
    if (!os::PostMessage(link.portWnd, WM_COMM_RXDATA, count, reinterpret_cast<intptr_t>(block))) {
        os::LocalFree(block);
        ReportLineFailure(link);
        return false;
    }
    return true;
}

// Posts what the line counters say happened since the last look.
bool ReportLineEvents(const PortLink& link, os::LineCounters& last) {
    os::LineCounters now;
    if (!link.port->ReadLineCounters(now)) return true;
    const LineEvents events = CompareLineCounters(last, now);
    last = now;
    if (events.errors != 0 &&
        !os::PostMessage(link.sessionWnd, WM_COMM_LINEERROR, 0, events.errors)) {
        ReportLineFailure(link);
        return false;
    }
    if (events.modem != 0 && !os::PostMessage(link.sessionWnd, WM_COMM_MODEM, 0, events.modem)) {
        ReportLineFailure(link);
        return false;
    }
    return true;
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
    auto buffer = std::make_unique<uint8_t[]>(kReadBufferSize);
    size_t gathered = 0;
    Clock::time_point lastByte{};
    os::LineCounters counters;
    const bool hasCounters = port.ReadLineCounters(counters);
    if (link.readerReady) link.readerReady->Set();

    for (;;) {
        const os::IoWait r =
            port.WaitInput(*link.shutdown, PollTimeout(gathered, link.readInterval, lastByte));
        if (r == os::IoWait::Failed) {
            ReportLineFailure(link);
            break;
        }
        if (r == os::IoWait::Shutdown || r == os::IoWait::Closed) break;
        if (hasCounters && !ReportLineEvents(link, counters)) break;

        bool hungUp = false;
        bool frameEnd = false;
        if (r == os::IoWait::Ready || r == os::IoWait::HungUp) {
            const ssize_t n = port.Read(buffer.get() + gathered, kReadBufferSize - gathered);
            if (n > 0) {
                gathered += static_cast<size_t>(n);
                lastByte = Clock::now();
                frameEnd = EndsAtFrameEnd(link, buffer.get(), gathered);
            } else if (n < 0 && errno == EBADF) {
                break;
            } else if (n == 0 || !(errno == EAGAIN || errno == EINTR) || r == os::IoWait::HungUp) {
                hungUp = true; // end of file, EIO, or a hangup with nothing left to read
            }
        }

        const bool full = gathered == kReadBufferSize;
        const bool quiet = gathered > 0 && link.readInterval > 0 &&
                           Clock::now() >= lastByte + std::chrono::milliseconds(link.readInterval);
        if (gathered > 0 && (full || quiet || hungUp || frameEnd)) {
            const bool posted = PostReceived(link, buffer.get(), gathered);
            gathered = 0;
            if (!posted) break;
        }
        if (hungUp) {
            ReportLineFailure(link);
            break;
        }
    }

    port.Purge(os::Purge::Input);
    EndPause(link);
}

} // namespace velk
