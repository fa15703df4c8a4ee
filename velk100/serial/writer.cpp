// The writer thread: takes write requests from its message queue and writes
// each one out whole, never blocking where the shutdown event cannot reach it.
#include "serial/port_link.h"
#include "velk100.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace velk {

namespace {

void FreeWriteBlock(const os::Msg& m) {
    if (m.wnd == 0 && m.msg == WM_COMM_WRITE) os::LocalFree(reinterpret_cast<void*>(m.lParam));
}

// Writes all `count` bytes; false on shutdown or failure (a failure other than
// a closed descriptor raises the error notice).
bool WriteBlock(const PortLink& link, const uint8_t* bytes, size_t count) {
    os::SerialDevice& port = *link.port;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = port.Write(bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EBADF) return false;
        if (n < 0 && errno == EAGAIN) {
            const os::IoWait r = port.WaitOutput(*link.shutdown);
            if (r == os::IoWait::Failed) {
                ReportLineFailure(link);
                return false;
            }
            if (r != os::IoWait::Ready) return false;
            continue;
        }
        ReportLineFailure(link);
        return false;
    }
    return true;
}

} // namespace

void RunWriter(const PortLink& link) {
    // The thread's queue exists before it starts: requests posted since then wait in it.
    if (link.writerReady) link.writerReady->Set();
    bool drained = true;
    for (;;) {
        os::Msg m;
        if (os::PeekMessage(m)) {
            if (link.shutdown->IsSet()) {
                FreeWriteBlock(m);
                break;
            }
            if (m.wnd != 0) {
                os::DispatchMessage(m);
            } else if (m.msg == WM_COMM_WRITE) {
                auto* block = reinterpret_cast<uint8_t*>(m.lParam);
                // Never past the block, whatever the count says.
                const size_t count = std::min<size_t>(m.wParam, os::LocalSize(block));
                bool written = false;
                {
                    // Never while a command writes on its own thread.
                    std::lock_guard hold(link.turns->writing);
                    written = WriteBlock(link, block, count);
                    --link.turns->queued;
                }
                os::LocalFree(block);
                if (!written) break;
                drained = true;
            }
            continue;
        }
        if (drained) {
            if (!os::PostMessage(link.sessionWnd, WM_COMM_TXIDLE, 0, 0)) {
                ReportLineFailure(link);
                break;
            }
            drained = false;
        }
        const os::WaitResult r = os::WaitEventOrMessage(*link.shutdown, -1);
        if (r == os::WaitResult::Event) break;
        if (r == os::WaitResult::Message) continue;
        ReportLineFailure(link);
        break;
    }

    link.port->Purge(os::Purge::Output);
    // Later requests are refused; those still queued are released here.
    for (const os::Msg& m : os::CloseThreadQueue())
        FreeWriteBlock(m);
    EndPause(link);
}

} // namespace velk
