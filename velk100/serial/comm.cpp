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
    os::Msg m;
    while (os::PeekWindowMessage(m_hWnd, m))
        HandleMessage(m.msg, m.wParam, m.lParam);
    os::DestroyWindow(m_hWnd);
}

intptr_t CComm::WindowProc(os::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                           void* context) {
    static_cast<CComm*>(context)->HandleMessage(msg, wParam, lParam);
    return 0;
}

void CComm::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == WM_COMM_RXDATA) ForwardReceived(wParam, lParam);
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

    if (!m_hReaderThread.Start([link] { RunReader(link); }, os::Priority::Highest))
        return Failed(m_strPort, "cannot start the reader thread");
    if (!m_hWriterThread.Start([link] { RunWriter(link); }, os::Priority::AboveNormal)) {
        shutdown->Set();
        m_hReaderThread.Join(kJoinTimeoutMs);
        return Failed(m_strPort, "cannot start the writer thread");
    }
    m_dwWriterThreadId = m_hWriterThread.Id();
    m_hPort = std::move(port);
    m_hShutdownEvent = std::move(shutdown);
    m_pLineFailed = link.failed;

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
    StopReader();
    StopWriter();
    // A thread that did not end in time keeps its share of the port; the
    // device closes when that thread lets go of it.
    int32_t result = 1;
    if (!m_hReaderThread.Running() && !m_hWriterThread.Running()) result = m_hPort->Close() ? 1 : 0;
    m_hPort.reset();
    m_hShutdownEvent.reset();
    m_pLineFailed.reset();
    m_dwWriterThreadId = 0;
    return result;
}

int32_t CComm::PostWrite(const uint8_t* data, int32_t count) {
    if (count <= 0 || count > kMaxWriteCount || !data) return 0;
    if (!m_hPort || !m_hWriterThread.Running() || LineFailed()) return 0;
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(static_cast<size_t>(count) + 1));
    if (!block) {
        ReportIoError(m_hSessionWnd);
        return 0;
    }
    std::memcpy(block, data, static_cast<size_t>(count));
    if (!os::PostThreadMessage(m_dwWriterThreadId, WM_COMM_WRITE, static_cast<uintptr_t>(count),
                               reinterpret_cast<intptr_t>(block))) {
        os::LocalFree(block);
        return 0;
    }
    return 1;
}

} // namespace velk
