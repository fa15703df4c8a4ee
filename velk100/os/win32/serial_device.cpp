// The serial device on Win32: a COM port opened for overlapped I/O. Reads
// take what the driver holds at once (the reader thread measures the quiet
// interval itself, as on every platform); waiting for input is an overlapped
// WaitCommEvent on received characters and the line events, which also feeds
// the line-event counters.
#include "os/serial_device.h"
#include "os/os.h"
#include "os/win32/win32.h"

#include <cerrno>

namespace velk::os {

namespace {

constexpr DWORD kQueueBytes = 70000;
constexpr DWORD kLineEventMask = EV_RXCHAR | EV_RLSD | EV_ERR | EV_RING;
// Where the driver cannot wait for line events, input is looked for this often.
constexpr DWORD kTimedCheckMs = 10;

// One overlapped operation with its own manual-reset event.
struct Op {
    OVERLAPPED ov{};
    Op() { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Op() {
        if (ov.hEvent) CloseHandle(ov.hEvent);
    }
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    bool valid() const { return ov.hEvent != nullptr; }
    void Reset() {
        HANDLE ev = ov.hEvent;
        ov = OVERLAPPED{};
        ov.hEvent = ev;
        ResetEvent(ev);
    }
};

// A failure of a port that has been closed, or of a transfer that PurgeComm
// aborted, reads as EBADF: the thread behind it ends without a notice.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
        return EBADF;
    default:
        return EIO;
    }
}

// Counts the line errors that ClearCommError reported (and cleared).
void CountErrors(DWORD errors, LineCounters& counters) {
    if (errors & CE_RXOVER) ++counters.bufOverrun;
    if (errors & CE_OVERRUN) ++counters.overrun;
    if (errors & CE_RXPARITY) ++counters.parity;
    if (errors & CE_FRAME) ++counters.frame;
    if (errors & CE_BREAK) ++counters.brk;
}

} // namespace

struct SerialDevice::Overlapped {
    Op read;
    Op write;
    Op lineWait;
    DWORD mask = 0;           // filled by the line-event wait
    bool waitPending = false; // the line-event wait is outstanding
};

std::string SerialPortPath(const std::string& name) {
    if (name.empty()) return {};
    return "\\\\.\\" + name;
}

SerialDevice::SerialDevice() : io_(new Overlapped) {}

SerialDevice::~SerialDevice() {
    Close();
    delete io_;
}

bool SerialDevice::Open(const std::string& path, OpenError* error) {
    auto fail = [error](OpenError value) {
        if (error) *error = value;
        return false;
    };
    if (error) *error = OpenError::None;
    if (handle_ || path.empty() || !io_->read.valid() || !io_->write.valid() ||
        !io_->lineWait.valid())
        return fail(OpenError::Failed);
    // Not shared: a second open of the port fails until this one closes.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return fail(OpenError::NotFound);
        if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return fail(OpenError::Busy);
        return fail(OpenError::Failed);
    }
    if (GetFileType(h) != FILE_TYPE_CHAR || !SetupComm(h, kQueueBytes, kQueueBytes)) {
        CloseHandle(h);
        return fail(OpenError::NotTerminal);
    }
    // Reads return at once with what the driver holds; writes have no limit.
    COMMTIMEOUTS timeouts{};
    GetCommTimeouts(h, &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(h, &timeouts);
    handle_ = h;
    counters_ = LineCounters{};
    io_->waitPending = false;
    // Some drivers (Wine's on a pseudo-terminal, for one) refuse to wait for
    // line events (ERROR_NOT_SUPPORTED). The reader then falls back to timed
    // looks at the driver's input queue (WaitInput), so receiving still
    // works; only the line events go unreported.
    lineEvents_ = SetCommMask(h, kLineEventMask) != FALSE;
    return true;
}

bool SerialDevice::Close() {
    if (!handle_) return false;
    HANDLE h = handle_;
    handle_ = nullptr;
    if (io_->waitPending) {
        // End the line-event wait and collect it: the system writes into its
        // record until then.
        SetCommMask(h, 0);
        CancelIoEx(h, &io_->lineWait.ov);
        DWORD unused = 0;
        GetOverlappedResult(h, &io_->lineWait.ov, &unused, TRUE);
        io_->waitPending = false;
    }
    return CloseHandle(h) != FALSE;
}

bool SerialDevice::Configure(const LineConfig& config) {
    if (!handle_) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return false;
    bool tookAll = true;
    if (config.baudRate != 0) dcb.BaudRate = config.baudRate;
    if (config.dataBits >= 5 && config.dataBits <= 8)
        dcb.ByteSize = static_cast<BYTE>(config.dataBits);
    else
        tookAll = false;
    if (config.parity >= 0 && config.parity <= 4)
        dcb.Parity = static_cast<BYTE>(config.parity); // NOPARITY .. SPACEPARITY
    else
        tookAll = false;
    if (config.stopBits == 1)
        dcb.StopBits = ONESTOPBIT;
    else if (config.stopBits == 2)
        dcb.StopBits = TWOSTOPBITS;
    else
        tookAll = false;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = config.rtsCtsFlow;
    dcb.fRtsControl = config.rtsCtsFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = config.xonXoffOut;
    dcb.fInX = config.xonXoffIn;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.XonLim = 500;
    dcb.XoffLim = 500;
    dcb.XonChar = config.xonChar;
    dcb.XoffChar = config.xoffChar;
    dcb.ErrorChar = '?';
    if (!SetCommState(handle_, &dcb)) return false;
    return tookAll;
}

bool SerialDevice::SetModemLines(bool dtr, bool rts) {
    if (!handle_) return false;
    bool ok = EscapeCommFunction(handle_, dtr ? SETDTR : CLRDTR) != FALSE;
    if (!EscapeCommFunction(handle_, rts ? SETRTS : CLRRTS)) ok = false;
    return ok;
}

bool SerialDevice::Purge(enum Purge which) {
    if (!handle_) return false;
    // Aborting also ends a transfer in progress, which then reads as EBADF.
    const DWORD flags = which == Purge::Input ? PURGE_RXABORT | PURGE_RXCLEAR
                        : which == Purge::Output
                            ? PURGE_TXABORT | PURGE_TXCLEAR
                            : PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR;
    return PurgeComm(handle_, flags) != FALSE;
}

ssize_t SerialDevice::Read(uint8_t* buffer, size_t size) {
    if (!handle_) {
        errno = EBADF;
        return -1;
    }
    // Only what the driver holds now, so the read never waits: some drivers
    // (Wine's on a pseudo-terminal among them) let an overlapped read wait for
    // bytes despite the port's time-outs.
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(handle_, &errors, &stat)) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    CountErrors(errors, counters_);
    if (stat.cbInQue == 0) {
        errno = EAGAIN;
        return -1;
    }
    if (size > stat.cbInQue) size = stat.cbInQue;
    Op& op = io_->read;
    op.Reset();
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, &op.ov)) {
        const DWORD e = GetLastError();
        // With the port's time-outs the read ends at once even when pending.
        if (e != ERROR_IO_PENDING || !GetOverlappedResult(handle_, &op.ov, &got, TRUE)) {
            errno = ErrnoOf(e == ERROR_IO_PENDING ? GetLastError() : e);
            return -1;
        }
    }
    if (got == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t SerialDevice::Write(const uint8_t* bytes, size_t count) {
    if (!handle_) {
        errno = EBADF;
        return -1;
    }
    if (count > MAXDWORD) count = MAXDWORD;
    Op& op = io_->write;
    op.Reset();
    DWORD done = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &done, &op.ov)) {
        const DWORD e = GetLastError();
        // A write in progress ends when it is done or when PurgeComm aborts it
        // (the port's stop purges the output first).
        if (e != ERROR_IO_PENDING || !GetOverlappedResult(handle_, &op.ov, &done, TRUE)) {
            errno = ErrnoOf(e == ERROR_IO_PENDING ? GetLastError() : e);
            return -1;
        }
    }
    if (done == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(done);
}

IoWait SerialDevice::WaitInput(const Event& shutdown, int timeoutMs) {
    return WaitInputOn(shutdown.handle(), timeoutMs);
}

bool SerialDevice::SetWaitedOn(bool) {
    return false; // one overlapped wait at a time: the waiting thread leaves by its event
}

IoWait SerialDevice::WaitInput(int timeoutMs) {
    return WaitInputOn(nullptr, timeoutMs);
}

IoWait SerialDevice::WaitInputOn(void* shutdownHandle, int timeoutMs) {
    if (!handle_) return IoWait::Closed;
    const HANDLE shutdown = static_cast<HANDLE>(shutdownHandle);
    auto stopped = [&] {
        return shutdown != nullptr && WaitForSingleObject(shutdown, 0) == WAIT_OBJECT_0;
    };
    const DWORD start = GetTickCount();
    auto left = [&]() -> DWORD {
        if (timeoutMs < 0) return INFINITE;
        const DWORD spent = GetTickCount() - start;
        return spent >= static_cast<DWORD>(timeoutMs) ? 0 : static_cast<DWORD>(timeoutMs) - spent;
    };
    auto inputQueued = [&](bool& failed) {
        DWORD errors = 0;
        COMSTAT stat{};
        failed = !ClearCommError(handle_, &errors, &stat);
        CountErrors(errors, counters_);
        return !failed && stat.cbInQue > 0;
    };

    if (lineEvents_ && !io_->waitPending) {
        Op& op = io_->lineWait;
        op.Reset();
        io_->mask = 0;
        if (WaitCommEvent(handle_, &io_->mask, &op.ov)) {
            // Completed at once; its event is set and is collected below.
            io_->waitPending = true;
        } else {
            const DWORD e = GetLastError();
            if (e == ERROR_IO_PENDING) {
                io_->waitPending = true;
            } else if (e == ERROR_INVALID_HANDLE) {
                return IoWait::Closed;
            } else {
                // The driver will not wait for events after all (see Open).
                lineEvents_ = false;
            }
        }
    }

    bool failed = false;
    if (!lineEvents_) {
        // Timed looks at the driver's input queue, bounded by the shutdown event.
        for (;;) {
            if (stopped()) return IoWait::Shutdown;
            if (inputQueued(failed)) return IoWait::Ready;
            if (failed) return IoWait::HungUp; // the next read tells what happened
            const DWORD wait = left();
            if (wait == 0) return IoWait::Timeout;
            const DWORD slice = wait < kTimedCheckMs ? wait : kTimedCheckMs;
            if (shutdown == nullptr)
                ::Sleep(slice);
            else if (WaitForSingleObject(shutdown, slice) == WAIT_OBJECT_0)
                return IoWait::Shutdown;
        }
    }

    // Bytes that came before the wait was armed raise no event of their own.
    if (stopped()) return IoWait::Shutdown;
    if (inputQueued(failed)) return IoWait::Ready;
    // The line-event wait's event last, alone when there is no shutdown event.
    HANDLE handles[2] = {shutdown, io_->lineWait.ov.hEvent};
    const DWORD count = shutdown != nullptr ? 2 : 1;
    DWORD result = WaitForMultipleObjects(count, handles + (2 - count), FALSE, left());
    if (count == 1 && result == WAIT_OBJECT_0) result = WAIT_OBJECT_0 + 1;
    switch (result) {
    case WAIT_OBJECT_0:
        return IoWait::Shutdown;
    case WAIT_OBJECT_0 + 1:
        break;
    case WAIT_TIMEOUT:
        return IoWait::Timeout;
    default:
        return IoWait::Failed;
    }
    io_->waitPending = false;
    DWORD unused = 0;
    if (!GetOverlappedResult(handle_, &io_->lineWait.ov, &unused, FALSE)) {
        const DWORD e = GetLastError();
        return e == ERROR_INVALID_HANDLE || e == ERROR_OPERATION_ABORTED ? IoWait::Closed
                                                                         : IoWait::Failed;
    }
    const DWORD mask = io_->mask;
    if (mask & EV_ERR) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(handle_, &errors, &stat)) return IoWait::Failed;
        CountErrors(errors, counters_);
    }
    if (mask & EV_RLSD) ++counters_.dcd;
    if (mask & EV_RING) ++counters_.rng;
    return IoWait::Ready;
}

IoWait SerialDevice::WaitOutput(const Event& shutdown) {
    // Writes wait for their own completion (Write); this only tells a stop.
    if (!handle_) return IoWait::Closed;
    if (shutdown.IsSet()) return IoWait::Shutdown;
    ::Sleep(kTimedCheckMs);
    return shutdown.IsSet() ? IoWait::Shutdown : IoWait::Ready;
}

IoWait SerialDevice::WaitOutput(int timeoutMs) {
    // Writes wait for their own completion (Write): a short pause at most.
    if (!handle_) return IoWait::Closed;
    ::Sleep(timeoutMs >= 0 && static_cast<DWORD>(timeoutMs) < kTimedCheckMs
                ? static_cast<DWORD>(timeoutMs)
                : kTimedCheckMs);
    return IoWait::Ready;
}

bool SerialDevice::ReadLineCounters(LineCounters& out) const {
    if (!handle_ || !lineEvents_) return false;
    out = counters_;
    return true;
}

} // namespace velk::os
