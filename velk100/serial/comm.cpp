#include "serial/comm.h"

#include "os/last_error.h"
#include "os/serial_device.h"
#include "serial/port_link.h"
#include "serial/settings.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velk {

namespace {

constexpr int kStartPauseMs = 1000;
constexpr int kJoinTimeoutMs = 3000;

// Every failure of OpenPort says why on the calling thread (VelkLastErrorText).
int32_t Failed(const std::string& port, const char* reason) {
    os::SetLastErrorText(port, reason);
    return 0;
}

} // namespace

CComm::CComm(os::Wnd sessionWnd) : m_hSessionWnd(sessionWnd) {
    m_hWnd = os::CreateWindow(&CComm::WindowProc, this, sessionWnd, "STATIC");
}

CComm::~CComm() {
    ClosePort();
    if (m_hWnd == 0) return;
    // Received blocks still queued for the port window go on to the session.
    ForwardQueued();
    os::DestroyWindow(m_hWnd);
}

void CComm::ForwardQueued() {
    os::Msg m;
    while (m_hWnd != 0 && os::PeekWindowMessage(m_hWnd, m)) {
        // The caller that forwards is about to use the line it holds.
        if (m.msg == kWmReturnLine) {
            m_bReturnPosted = false;
            continue;
        }
        HandleMessage(m.msg, m.wParam, m.lParam);
    }
}

intptr_t CComm::WindowProc(os::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                           void* context) {
    static_cast<CComm*>(context)->HandleMessage(msg, wParam, lParam);
    return 0;
}

void CComm::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == WM_COMM_RXDATA) ForwardReceived(wParam, lParam);
    if (msg == kWmReturnLine) {
        m_bReturnPosted = false;
        // Inside the exchange that holds the line, it posts a new one when done.
        if (!m_bLineInUse) ReturnLine();
    }
}

void CComm::ForwardReceived(uintptr_t count, intptr_t block) {
    if (!os::PostMessage(os::GetParent(m_hWnd), WM_SESSION_RXDATA, count, block)) {
        os::LocalFree(reinterpret_cast<void*>(block));
        ReportIoError(m_hSessionWnd, m_pLineFailed.get());
    }
}

int32_t CComm::ParseSettings(const char* settings) {
    LineFields fields{m_nBaudRate, m_nParity, m_nDataBits, m_nStopBits};
    const int32_t recognised = ParseSettingsText(settings, fields);
    m_nBaudRate = fields.baudRate;
    m_nParity = fields.parity;
    m_nDataBits = fields.dataBits;
    m_nStopBits = fields.stopBits;
    return recognised;
}

bool CComm::ThreadsGone() {
    // A thread that outlived its stop may have ended since; collect it now.
    if (m_hReaderThread.Running() && !m_hReaderThread.Join(0)) return false;
    if (m_hWriterThread.Running() && !m_hWriterThread.Join(0)) return false;
    return true;
}

int32_t CComm::OpenPort() {
    if (m_hPort) return Failed(m_strPort, "a port is already open in this session");
    // Everything received travels through the port window.
    if (m_hWnd == 0) return Failed(m_strPort, "the session has no port window");
    if (!ThreadsGone()) return Failed(m_strPort, "the previous port's threads have not ended");
    const std::string path = PortDevicePath(m_strPort);
    if (path.empty()) return Failed(m_strPort, "not a port name");

    auto port = std::make_shared<os::SerialDevice>();
    os::SerialDevice::OpenError openError = os::SerialDevice::OpenError::None;
    if (!port->Open(path, &openError)) return Failed(m_strPort, os::OpenErrorText(openError));
    port->Purge(os::Purge::Both);

    // The device keeps its own value for any field it cannot take.
    os::LineConfig config = ToLineConfig({m_nBaudRate, m_nParity, m_nDataBits, m_nStopBits});
    config.rtsCtsFlow = m_bOutxCtsFlow != 0;
    config.xonXoffOut = m_bOutX != 0;
    config.xonXoffIn = m_bInX != 0;
    config.xonChar = m_strXonChar.empty() ? 0 : m_strXonChar[0];
    config.xoffChar = m_strXoffChar.empty() ? 0 : m_strXoffChar[0];
    (void)port->Configure(config);
    // Pseudo-terminals have no modem lines; that is no reason to refuse them.
    (void)port->SetModemLines((m_nDtrControl & 3) != 0, (m_nRtsControl & 3) != 0);

    auto shutdown = std::make_shared<os::Event>();
    if (!shutdown->valid()) return Failed(m_strPort, "cannot create the shutdown event");
    auto turns = std::make_shared<LineTurns>();
    // Where the device allows it, a caller takes the line without waking the
    // reader (TakeLine).
    turns->quietHandOver = port->SetWaitedOn(true);
    turns->readInterval = m_dwReadInterval;
    if (!turns->wake.valid()) return Failed(m_strPort, "cannot create the reader's wake event");
    auto readerReady = std::make_shared<os::Event>();
    auto writerReady = std::make_shared<os::Event>();
    if (!readerReady->valid() || !writerReady->valid())
        return Failed(m_strPort, "cannot create the threads' ready events");

    PortLink link;
    link.port = port;
    link.shutdown = shutdown;
    link.portWnd = m_hWnd;
    link.sessionWnd = m_hSessionWnd;
    link.readInterval = m_dwReadInterval;
    link.failed = std::make_shared<std::atomic<bool>>(false);
    link.frameEnd = m_pFrameEnd;
    link.readerReady = readerReady;
    link.writerReady = writerReady;
    link.noFixedPauses = m_pNoFixedPauses;
    link.turns = turns;

    if (!m_hReaderThread.Start([link] { RunReader(link); }, os::Priority::Highest))
        return Failed(m_strPort, "cannot start the reader thread");
    if (!m_hWriterThread.Start([link] { RunWriter(link); }, os::Priority::AboveNormal)) {
        shutdown->Set();
        turns->StopReader();
        m_hReaderThread.Join(kJoinTimeoutMs);
        return Failed(m_strPort, "cannot start the writer thread");
    }
    m_dwWriterThreadId = m_hWriterThread.Id();
    m_hPort = std::move(port);
    m_hShutdownEvent = std::move(shutdown);
    m_pLineFailed = link.failed;
    m_pTurns = std::move(turns);

    if (GetNoFixedPauses()) {
        // Both threads serve the line once they say so; never longer than the pause.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartPauseMs);
        for (const os::Event* ready : {readerReady.get(), writerReady.get()}) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ready->Wait(static_cast<int>(std::max<int64_t>(left.count(), 0)));
        }
    } else {
        os::Sleep(kStartPauseMs);
    }
    return 1;
}

void CComm::StopReader() {
    if (!m_hReaderThread.Running()) return;
    m_hShutdownEvent->Set();
    m_pTurns->StopReader();
    m_hPort->Purge(os::Purge::Input);
    m_hReaderThread.Join(kJoinTimeoutMs);
}

void CComm::StopWriter() {
    if (!m_hWriterThread.Running()) return;
    m_hShutdownEvent->Set();
    m_hPort->Purge(os::Purge::Output);
    m_hWriterThread.Join(kJoinTimeoutMs);
}

int32_t CComm::ClosePort() {
    if (!m_hPort) return 0;
    GiveLineBack(); // even from inside the exchange that holds it
    StopReader();
    StopWriter();
    // A thread that did not end in time keeps its share of the port; the
    // device closes when that thread lets go of it.
    int32_t result = 1;
    if (!m_hReaderThread.Running() && !m_hWriterThread.Running()) result = m_hPort->Close() ? 1 : 0;
    m_hPort.reset();
    m_hShutdownEvent.reset();
    m_pLineFailed.reset();
    m_pTurns.reset();
    m_dwWriterThreadId = 0;
    return result;
}

int32_t CComm::PostWrite(const uint8_t* data, int32_t count) {
    if (count <= 0 || count > kMaxWriteCount || !data) return 0;
    if (!m_hPort || !m_hWriterThread.Running() || LineFailed()) return 0;
    ReturnLine(); // the writer writes it
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(static_cast<size_t>(count) + 1));
    if (!block) {
        ReportIoError(m_hSessionWnd);
        return 0;
    }
    std::memcpy(block, data, static_cast<size_t>(count));
    ++m_pTurns->queued;
    if (!os::PostThreadMessage(m_dwWriterThreadId, WM_COMM_WRITE, static_cast<uintptr_t>(count),
                               reinterpret_cast<intptr_t>(block))) {
        --m_pTurns->queued;
        os::LocalFree(block);
        return 0;
    }
    return 1;
}

std::shared_ptr<os::SerialDevice> CComm::TakeLine(uint32_t waitMs) {
    if (!m_hPort || !m_pTurns || !m_hReaderThread.Running() || !m_hWriterThread.Running() ||
        LineFailed()) {
        ReturnLine();
        return nullptr;
    }
    if (m_bLineHeld) return m_hPort; // kept since the last exchange
    LineTurns& turns = *m_pTurns;
    const auto bound = std::chrono::milliseconds(waitMs);
    // Requests queued before this one go out first, through the writer (it
    // holds `writing` only while a request is queued, or just done with).
    if (turns.queued.load() != 0 || !turns.writing.try_lock()) return nullptr;
    if (turns.queued.load() != 0) {
        turns.writing.unlock();
        return nullptr;
    }
    std::unique_lock hold(turns.mu);
    bool taken = !turns.readerEnded;
    if (taken) {
        turns.callerHolds = true;
        // The reader stops watching the line where it sleeps; where the
        // device cannot do that, the reader leaves its wait first.
        if (!turns.quietHandOver || !m_hPort->SetWaitedOn(false)) {
            turns.wake.Set();
            taken = turns.cv.wait_for(hold, bound, [&] {
                return turns.readerParked || turns.readerEnded;
            }) && !turns.readerEnded;
        }
    }
    if (!taken) {
        turns.callerHolds = false;
        hold.unlock();
        turns.cv.notify_all();
        turns.writing.unlock();
        return nullptr;
    }
    m_bLineHeld = true;
    return m_hPort;
}

void CComm::SetLineInUse(bool inUse) {
    m_bLineInUse = inUse;
    if (inUse || !m_bLineHeld) return;
    if (m_bReturnWanted) {
        GiveLineBack();
        return;
    }
    if (m_bReturnPosted) return;
    m_bReturnPosted = os::PostMessage(m_hWnd, kWmReturnLine, 0, 0);
    if (!m_bReturnPosted) GiveLineBack();
}

void CComm::ReturnLine() {
    if (m_bLineInUse)
        m_bReturnWanted = m_bLineHeld; // when the exchange ends
    else
        GiveLineBack();
}

void CComm::GiveLineBack() {
    m_bReturnWanted = false;
    if (!m_bLineHeld) return;
    m_bLineHeld = false;
    {
        std::lock_guard hold(m_pTurns->mu);
        m_pTurns->callerHolds = false;
        if (m_pTurns->quietHandOver) m_hPort->SetWaitedOn(true);
    }
    m_pTurns->cv.notify_all();
    m_pTurns->writing.unlock();
}

void CComm::ReportFailedLine() {
    ReportIoError(m_hSessionWnd, m_pLineFailed.get());
}

} // namespace velk
