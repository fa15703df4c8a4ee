// The session: its window, its link, and the exchange every command goes through.
#include "session/datagram.h"

#include "frames/frame.h"
#include "frames/reply_check.h"
#include "os/last_error.h"
#include "session/direct_serial_link.h"
#include "session/host_delivery.h"
#include "session/tcp_link.h"
#include "session/window_serial_link.h"
#include "velk100.h"

#include <cstdio>
#include <string>

namespace velk {

CDatagram* g_pSession = nullptr;
int32_t g_bOpen = 0;

namespace {
constexpr char kSerialOnly[] = "the session is in network mode; a serial port needs mode 0";
} // namespace

CDatagram::CDatagram(os::Wnd hostWnd, int32_t mode) : m_nMode(mode) {
    // The blocks these messages carry are freed if their window goes first.
    for (uint32_t msg :
         {WM_COMM_WRITE, WM_COMM_RXDATA, WM_SESSION_RXDATA, WM_SESSION_FRAME, WM_HOST_DATA})
        os::RegisterBlockMessage(msg);
    if (hostWnd != 0) {
        m_hWnd = os::CreateWindow(&CDatagram::WindowProc, this, hostWnd, VELK_SESSION_CLASS);
    } else {
        m_hHiddenParent =
            os::CreateWindow(&CDatagram::HiddenParentProc, nullptr, 0, VELK_STATIC_CLASS);
        m_hWnd = os::CreateWindow(&CDatagram::WindowProc, this, m_hHiddenParent, VELK_STATIC_CLASS);
    }
    if (mode == 0) {
        auto link = std::make_unique<WindowSerialLink>(m_hWnd, m_RecvBuf);
        m_pWindowLink = link.get();
        m_pLink = std::move(link);
    } else {
        m_pLink = std::make_unique<TcpLink>(nullptr);
    }
    LoadSettings();
}

CDatagram::CDatagram(int32_t mode, FrameSink sink) : m_nMode(mode), m_bDirect(true), m_Sink(sink) {
    if (mode == 0)
        m_pLink = std::make_unique<DirectSerialLink>(m_Sink);
    else
        m_pLink = std::make_unique<TcpLink>(&m_Sink);
    // Replies are the session's own to assemble, and nothing pauses.
    m_bNoFixedPauses = true;
    LoadSettings();
}

// The installation settings: read once per session; their problems are
// reported once, naming file, line and setting but never a value. A file of
// session options alone is no fault: its missing keys are told only when a
// card command refuses for want of them.
void CDatagram::LoadSettings() {
    m_Settings = LoadInstallSettings();
    InstallSettings told = m_Settings;
    if (told.OptionsOnly())
        std::erase_if(told.problems,
                      [](const SettingsProblem& p) { return p.kind == SettingsProblem::Missing; });
    const std::string problems = DescribeSettingsProblems(told);
    if (!problems.empty()) os::MessageBox(problems.c_str(), "Velk100 settings");
    if (!m_bDirect) ApplySettingsOptions();
}

CDatagram::~CDatagram() {
    // The features' parts go first: server mode's accept thread ends before
    // anything it posts to or reads is gone.
    for (auto& part : m_Parts)
        part.reset();
    // The line next: the port engine's threads end and what they queued for
    // the session window is handed on; the connection closes.
    m_pWindowLink = nullptr;
    m_pLink.reset();
    if (m_bDirect) return; // no window, no queue
    os::Msg m;
    while (os::PeekWindowMessage(m_hWnd, m))
        HandleMessage(m.msg, m.wParam, m.lParam);
    os::DestroyWindow(m_hWnd);
    if (m_hHiddenParent != 0) {
        while (os::PeekWindowMessage(m_hHiddenParent, m))
            HiddenParentProc(m_hHiddenParent, m.msg, m.wParam, m.lParam, nullptr);
        os::DestroyWindow(m_hHiddenParent);
    }
}

intptr_t CDatagram::WindowProc(os::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               void* context) {
    static_cast<CDatagram*>(context)->HandleMessage(msg, wParam, lParam);
    return 0;
}

void CDatagram::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (m_pWindowLink != nullptr) {
        m_pWindowLink->HandleMessage(msg, wParam, lParam);
        return;
    }
    if (msg == WM_SESSION_RXDATA) {
        PassBytesToHost(m_hWnd, wParam, lParam);
    } else if (msg == WM_SESSION_FRAME) {
        auto* frame = reinterpret_cast<uint8_t*>(lParam);
        const uint32_t size = SizeWithinBlock(frame, wParam);
        if (IsHostFrame(frame, size))
            ForwardFrameToHost(m_hWnd, frame, size);
        else
            os::LocalFree(frame);
    }
}

// With no host window, nobody consumes what the session hands on: free it.
intptr_t CDatagram::HiddenParentProc(os::Wnd, uint32_t msg, uintptr_t, intptr_t lParam, void*) {
    if (msg == WM_HOST_DATA) os::LocalFree(reinterpret_cast<void*>(lParam));
    return 0;
}

bool CDatagram::Exchange(const uint8_t* frame, int32_t size) {
    // Started from the host's code inside another wait, or from another
    // thread: refused before anything of the session is touched.
    if (RefuseCommand()) return false;
    // A serial wait settles the wait time and keeps it; the connection's
    // wait was fixed when it was made.
    const uint32_t waitMs = m_pLink->Serial() != nullptr ? SettleWaitTime() : 0;
    // A session driven on its caller's thread keeps no reply across a
    // request: one that took none leaves none (VelkSessionLastReply).
    if (m_bDirect) m_RecvBuf.count = 0;
    PumpingWait wait(*this);
    m_nResult = m_pLink->Exchange(frame, size, waitMs, m_RecvBuf);
    return m_nResult == VELK_OK;
}

bool CDatagram::SendAndWait(const uint8_t* frame, int32_t size) {
    if (RefuseCommand()) return false;
    if (m_pLink->Serial() == nullptr) {
        os::SetLastErrorText(kSerialOnly);
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    return Exchange(frame, size);
}

int32_t CDatagram::SendData(const uint8_t* data, int32_t length) {
    if (length < 0 || (data == nullptr && length > 0)) {
        m_nResult = VELK_OUT_OF_RANGE;
        return 0;
    }
    // A serial session has no connection to send on.
    if (m_pLink->Tcp() == nullptr) {
        m_nResult = VELK_NOT_WRITTEN;
        return 0;
    }
    return Exchange(data, length) ? 1 : 0;
}

// The reply in the buffer answers another command than the one sent.
void CDatagram::SetOtherReplyReason(uint8_t command) const {
    char reason[128];
    std::snprintf(reason, sizeof reason,
                  "the reply answers command 0x%02X, not 0x%02X (a late reply, or two hosts on "
                  "one line)",
                  m_RecvBuf.bytes[proto::kCommandOffset], command);
    os::SetLastErrorText(reason);
}

int32_t CDatagram::CheckStatusReply(bool exchanged, uint8_t command) {
    // Judging from inside another command's wait would judge its reply.
    if (RefuseCommand()) return VELK_NOT_WRITTEN;
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r =
        proto::JudgeStatusReply(m_RecvBuf.bytes, m_RecvBuf.count, FrameBuffer::kCapacity, command);
    if (r == VELK_OTHER_REPLY || r == VELK_REFUSED || r == VELK_BAD_CHECKSUM) m_nResult = r;
    if (r == VELK_OTHER_REPLY) SetOtherReplyReason(command);
    return r;
}

int32_t CDatagram::CheckDataReply(bool exchanged, uint8_t command, uint32_t minData) {
    if (RefuseCommand()) return VELK_NOT_WRITTEN;
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r = proto::JudgeDataReply(m_RecvBuf.bytes, m_RecvBuf.count,
                                            FrameBuffer::kCapacity, command, minData);
    if (r == VELK_OTHER_REPLY || r == VELK_BAD_CHECKSUM) m_nResult = r;
    if (r == VELK_OTHER_REPLY) SetOtherReplyReason(command);
    return r;
}

uint32_t CDatagram::SettleWaitTime(uint32_t fallback) {
    uint32_t wait = m_nWaitTime.load();
    while (wait == 0 || wait > kMaxWaitMs)
        if (m_nWaitTime.compare_exchange_weak(wait, fallback)) return fallback;
    return wait;
}

int32_t CDatagram::ConnectTcpTerminal(const char* ip, int32_t port) {
    TcpLink* tcp = m_pLink->Tcp();
    if (tcp == nullptr) {
        os::SetLastErrorText("the session is in serial mode; TCP needs mode 1");
        return 0;
    }
    const uint32_t wait = SettledWait(m_nWaitTime);
    if (tcp->Connect(ip, port, wait) == 0) return 0;
    m_nWaitTime = wait;
    return 1;
}

void CDatagram::DisConnectTcpTerminal() {
    // The fixed pause after closing is the default session's, and only while
    // fixed pauses are on.
    if (TcpLink* tcp = m_pLink->Tcp()) tcp->Disconnect(!m_bNoFixedPauses);
}

int32_t CDatagram::PollLine(int timeoutMs) {
    if (RefuseCommand()) {
        os::SetLastErrorText(Waiting()
                                 ? "refused: called from inside a command or the frame handler"
                                 : "refused: called from a thread other than the one that "
                                   "opened the session");
        return -1;
    }
    if (!m_bDirect) return -1;
    PumpingWait wait(*this); // the sink may not start a command of this session
    return m_pLink->Poll(timeoutMs < 0 ? 0 : timeoutMs);
}

int32_t CDatagram::StartComm(const char* port, const char* settings) {
    SerialLine* serial = m_pLink->Serial();
    if (serial == nullptr) {
        os::SetLastErrorText(kSerialOnly);
        return 0;
    }
    return serial->Open(port, settings);
}

int32_t CDatagram::StopComm() {
    SerialLine* serial = m_pLink->Serial();
    return serial != nullptr ? serial->Close() : 0;
}

int32_t CDatagram::PostWrite(const uint8_t* data, int32_t count) {
    SerialLine* serial = m_pLink->Serial();
    return serial != nullptr ? serial->Write(data, count, SettledWait(m_nWaitTime)) : 0;
}

void CDatagram::SetReadIntervalTime(uint32_t ms) {
    if (SerialLine* serial = m_pLink->Serial()) serial->SetReadInterval(ms);
}

} // namespace velk
