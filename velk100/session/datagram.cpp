// The session: its window, message routing, reply wait state and serial forwarding.
#include "session/datagram.h"
#include "os/last_error.h"

#include "cipher/des_cipher.h"
#include "network/server_mode.h"
#include "os/socket.h"
#include "protocol/frame.h"
#include "protocol/frame_assembler.h"
#include "serial/comm.h"
#include "serial/port_link.h"
#include "serial/serial_link.h"
#include "session/reply_assembly.h"
#include "velk100.h"

#include <cstring>
#include <string>

namespace velk {

CDatagram* g_pSession = nullptr;
int32_t g_bOpen = 0;

namespace {
constexpr uint8_t kHostFrameCommands[] = {0x03, 0x19, 0x34, 0x35, 0x36};
constexpr size_t kCommandOffset = 6;
constexpr size_t kAddressEnd = 4; // a frame this long carries its terminal address
} // namespace

bool CDatagram::IsHostFrame(const uint8_t* frame, uint32_t size) {
    if (size <= kCommandOffset) return false;
    for (uint8_t command : kHostFrameCommands)
        if (frame[kCommandOffset] == command) return true;
    return false;
}

CDatagram::CDatagram(os::Wnd hostWnd, int32_t mode) {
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
    m_nMode = mode;
    if (mode == 0)
        m_pComm = new CComm(m_hWnd);
    else
        m_bSocketsStarted = os::SocketsStartup(); // a failure leaves the session deaf
    m_pCipher = new CDesCipher;
    m_nWaitState = 0;
    m_hSocket = os::kInvalidSocket;
    m_nWaitTime = 0;
    std::memset(m_TransportKeys, 0xFF, sizeof m_TransportKeys);
    LoadSettings();
}

CDatagram::CDatagram(int32_t mode, FrameSink sink) : m_bDirect(true), m_Sink(sink) {
    m_nMode = mode;
#ifndef _WIN32
    if (mode == 0) m_pLink = std::make_unique<SerialLink>();
#endif
    if (mode != 0) m_bSocketsStarted = os::SocketsStartup();
    m_pCipher = new CDesCipher;
    std::memset(m_TransportKeys, 0xFF, sizeof m_TransportKeys);
    // Replies are the session's own to assemble, and nothing pauses.
    m_bReplyAssembly = mode == 0;
    m_bFrameEndDelivery = mode == 0;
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
    std::memcpy(m_RootKey, m_Settings.values.rootKey, sizeof m_RootKey);
    if (!m_bDirect) ApplySettingsOptions();
}

CDatagram::~CDatagram() {
    // The client connection goes with the session, so no descriptor outlives it.
    if (m_hSocket != os::kInvalidSocket) os::SocketClose(m_hSocket);
    m_hSocket = os::kInvalidSocket;
    delete m_pComm;
    m_pComm = nullptr;
    delete m_pCipher;
    m_pCipher = nullptr;
    // Ends the accept thread before anything it posts to is gone.
    delete m_pServer;
    m_pServer = nullptr;
    if (m_bSocketsStarted) os::SocketsCleanup();
    if (m_bDirect) return; // no window, no queue
    // Messages still queued for the session window carry blocks: hand them on
    // (or free them) before the window goes.
    os::Msg m;
    while (os::PeekWindowMessage(m_hWnd, m))
        HandleMessage(m.msg, m.wParam, m.lParam);
    os::KillTimer(m_hWnd, kReplyTimerId);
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
    switch (msg) {
    case WM_SESSION_RXDATA:
        if ((m_bReplyAssembly || m_bWatching) && lParam != 0) {
            const size_t blockSize = os::LocalSize(reinterpret_cast<void*>(lParam));
            const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
            const size_t count = wParam < blockSize ? wParam : blockSize;
            if (m_bReplyAssembly)
                AssembleReplies(bytes, count);
            else
                WatchReplies(bytes, count);
        }
        if (!os::PostMessage(os::GetParent(m_hWnd), WM_HOST_DATA, wParam, lParam))
            os::LocalFree(reinterpret_cast<void*>(lParam));
        break;
    case WM_SESSION_FRAME: {
        auto* frame = reinterpret_cast<uint8_t*>(lParam);
        // A frame the session has already assembled from the line itself.
        if (m_bReplyAssembly) {
            const size_t blockSize = os::LocalSize(frame);
            if (m_pReplyAssembly->TakeDuplicate(frame, wParam < blockSize ? wParam : blockSize)) {
                os::LocalFree(frame);
                break;
            }
        }
        OnFrame(frame, static_cast<uint32_t>(wParam));
        break;
    }
    case os::kWmTimer:
        OnTimer();
        break;
    default:
        break;
    }
}

// With no host window, nobody consumes what the session hands on: free it.
intptr_t CDatagram::HiddenParentProc(os::Wnd, uint32_t msg, uintptr_t, intptr_t lParam, void*) {
    if (msg == WM_HOST_DATA) os::LocalFree(reinterpret_cast<void*>(lParam));
    return 0;
}

void CDatagram::HandleQueued() {
    os::Msg m;
    while (os::PeekWindowMessage(m_hWnd, m))
        HandleMessage(m.msg, m.wParam, m.lParam);
}

void CDatagram::OnFrame(uint8_t* frame, uint32_t size) {
    // Never trust the size beyond the block that carries the frame.
    const size_t blockSize = os::LocalSize(frame);
    if (size > blockSize) size = static_cast<uint32_t>(blockSize);
    if (m_bExchanging) {
        // Once the wait has its reply (or has ended) nothing replaces it, and
        // on a shared line a frame from another terminal is never the reply.
        const bool mine = !m_bAddressed || size < kAddressEnd ||
                          proto::ReadLe16(frame + proto::kAddressOffset) == m_nWaitAddress;
        if (m_nWaitState != kWaiting || !mine) {
            if (IsHostFrame(frame, size))
                ForwardToHost(frame, size);
            else
                os::LocalFree(frame);
            return;
        }
    }
    DispatchFrame(frame, size);
    m_nResult = 0;
    m_nWaitState = kReplied;
}

void CDatagram::AssembleReplies(const uint8_t* bytes, size_t count) {
    m_pReplyAssembly->Feed(bytes, count, [this](const uint8_t* frame, size_t size) {
        // Frames for the host reach it in these very bytes; they are not
        // handed over a second time, and they are no reply.
        if (IsHostFrame(frame, static_cast<uint32_t>(size))) return;
        auto* block = static_cast<uint8_t*>(os::LocalAlloc(size + 1));
        if (block == nullptr) return;
        std::memcpy(block, frame, size);
        OnFrame(block, static_cast<uint32_t>(size));
    });
}

void CDatagram::ForwardToHost(uint8_t* frame, uint32_t size) {
    // The host is promised a zero byte behind the bytes of every block.
    if (os::LocalSize(frame) < static_cast<size_t>(size) + 1) {
        auto* copy = static_cast<uint8_t*>(os::LocalAlloc(static_cast<size_t>(size) + 1));
        if (copy != nullptr) std::memcpy(copy, frame, size);
        os::LocalFree(frame);
        if (copy == nullptr) return;
        frame = copy;
    }
    frame[size] = 0;
    if (!os::PostMessage(os::GetParent(m_hWnd), WM_HOST_DATA, size,
                         reinterpret_cast<intptr_t>(frame)))
        os::LocalFree(frame);
}

void CDatagram::DispatchFrame(uint8_t* frame, uint32_t size) {
    if (IsHostFrame(frame, size)) {
        ForwardToHost(frame, size);
        return;
    }
    // A frame longer than the buffer keeps its first bytes; its count then
    // disagrees with its length field, so the reply checks report it.
    m_RecvBuf = FrameBuffer{};
    const uint32_t kept = size < FrameBuffer::kCapacity ? size : FrameBuffer::kCapacity;
    m_RecvBuf.count = kept;
    if (kept) std::memcpy(m_RecvBuf.bytes, frame, kept);
    os::LocalFree(frame);
}

void CDatagram::OnTimer() {
    m_nWaitState = kTimedOut;
}

void CDatagram::PumpMessages() {
    os::PumpMessages();
}

int32_t CDatagram::StartComm(const char* port, const char* settings) {
#ifndef _WIN32
    if (m_pLink) {
        const int32_t opened = m_pLink->Open(port, settings);
        // Bytes of an earlier line never complete a frame of this one.
        if (opened != 0) LineFrames().Reset();
        return opened;
    }
#endif
    if (!m_pComm) {
        os::SetLastErrorText("the session is in network mode; a serial port needs mode 0");
        return 0;
    }
    if (!port || !settings) {
        os::SetLastErrorText(port ? "no settings text" : "no port name");
        return 0;
    }
    m_pComm->m_strPort = port;
    m_pComm->ParseSettings(settings);
    const int32_t opened = m_pComm->OpenPort();
    // Bytes of an earlier line never complete a frame of this one.
    if (opened != 0 && m_pReplyAssembly) m_pReplyAssembly->ResetStream();
    return opened;
}

int32_t CDatagram::StopComm() {
#ifndef _WIN32
    if (m_pLink) return m_pLink->Close();
#endif
    return m_pComm ? m_pComm->ClosePort() : 0;
}

int32_t CDatagram::PostWrite(const uint8_t* data, int32_t count) {
#ifndef _WIN32
    if (m_pLink) {
        if (data == nullptr || count <= 0 || count > kMaxWriteCount) return 0;
        const uint32_t wait =
            m_nWaitTime == 0 || m_nWaitTime > kMaxWaitMs ? kDefaultWaitMs : m_nWaitTime.load();
        return m_pLink->Write(data, static_cast<size_t>(count), static_cast<int>(wait)) ? 1 : 0;
    }
#endif
    if (!m_pComm || !data) return 0;
    return m_pComm->PostWrite(data, count);
}

void CDatagram::SetReadIntervalTime(uint32_t ms) {
    if (m_pComm) m_pComm->m_dwReadInterval = ms;
}

} // namespace velk
