// What the port object shares with its reader and writer threads. Each thread
// holds its own copy, so the device and the shutdown event live until the last
// of the three lets go, even if a thread outlives the wait for its end.
#pragma once

#include "os/os.h"
#include "os/serial_device.h"
#include "serial/comm.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velk {

constexpr int kThreadEndPauseMs = 500; // each worker's pause before it ends

struct PortLink {
    std::shared_ptr<os::SerialDevice> port;
    std::shared_ptr<os::Event> shutdown;
    os::Wnd portWnd = 0;    // receives WM_COMM_RXDATA
    os::Wnd sessionWnd = 0; // receives the other reports
    uint32_t readInterval =
        0; // ms of quiet after which received bytes go out; 0 waits for a full block
    // Set when a worker ends on a failure: the line is of no more use until
    // the port is closed and opened again.
    std::shared_ptr<std::atomic<bool>> failed;
    // The session's frame-end test, or none (see CComm::SetFrameEndTest).
    std::shared_ptr<std::atomic<FrameEndTest>> frameEnd;
    // Set by each worker once it serves the line: the reader once it has
    // taken the line counters it compares with (so every later line event is
    // reported), the writer once it takes requests.
    std::shared_ptr<os::Event> readerReady;
    std::shared_ptr<os::Event> writerReady;
    // True: the worker ends without its pause (see CComm::SetNoFixedPauses).
    std::shared_ptr<std::atomic<bool>> noFixedPauses;
    // The line taken in turns by the reader and a caller's exchange.
    std::shared_ptr<LineTurns> turns;
};

// The pause each worker makes before it ends, unless the port skips it.
inline void EndPause(const PortLink& link) {
    if (!link.noFixedPauses || !link.noFixedPauses->load()) os::Sleep(kThreadEndPauseMs);
}

// The error notice: marks the line failed (when a mark is given), posts
// WM_COMM_IOERROR to the session window, which ends a command waiting on the
// line at once, then shows the message box.
void ReportIoError(os::Wnd sessionWnd, std::atomic<bool>* lineFailed = nullptr);
inline void ReportLineFailure(const PortLink& link) {
    ReportIoError(link.sessionWnd, link.failed.get());
}

// The worker threads' bodies; each returns when the shutdown event is set or
// after a failure it has reported.
void RunReader(const PortLink& link);
void RunWriter(const PortLink& link);

} // namespace velk
