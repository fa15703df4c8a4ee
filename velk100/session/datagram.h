// CDatagram: the library's one session object, its hidden session window and
// the state every command shares (wait state, last result, last reply).
#pragma once

#include "os/os.h"
#include "os/socket.h"
#include "session/install_settings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace velk {

namespace proto {
class FrameAssembler;
}
class CComm;
class CDesCipher;
class SerialLink;
class CServerMode;
class ReplyAssembly;

// A received frame as the exchange leaves it: a byte count and up to 3000 bytes.
struct FrameBuffer {
    static constexpr uint32_t kCapacity = 3000;
    uint32_t count = 0;
    uint8_t bytes[kCapacity] = {};
};

class CDatagram {
  public:
    static constexpr uintptr_t kReplyTimerId = 10;
    static constexpr uint32_t kDefaultWaitMs = 5000;
    static constexpr uint32_t kMaxWaitMs = 10000;
    // m_nWaitState values.
    enum WaitState : int32_t { kIdle = 0, kWaiting = 1, kTimedOut = 2, kReplied = 3 };

    CDatagram(os::Wnd hostWnd, int32_t mode);
    // Where a session driven on its caller's thread hands every frame that is
    // not a command's reply: frames the terminal sends on its own, late
    // replies, frames from other terminals on the line.
    struct FrameSink {
        void (*deliver)(void* context, const uint8_t* frame, size_t size) = nullptr;
        void* context = nullptr;
    };
    // A session driven on its caller's thread (Linux): no window, no worker
    // thread, no queue. A serial command writes its request and reads the
    // line on the calling thread until the reply frame is whole or the wait
    // ends; replies are always assembled by the session, and nothing pauses
    // for a fixed time. Mode 0 serial, any other TCP.
    CDatagram(int32_t mode, FrameSink sink);
    ~CDatagram();
    CDatagram(const CDatagram&) = delete;
    CDatagram& operator=(const CDatagram&) = delete;

    os::Wnd SessionWindow() const { return m_hWnd; }
    // Frames a terminal sends on its own (0x03, 0x19, 0x34-0x36): they go to
    // the host and are never a command's reply.
    static bool IsHostFrame(const uint8_t* frame, uint32_t size);

    // ---- Re-entry and threads ----
    // While a command waits it pumps its thread's messages, so the host's
    // window procedure runs inside the wait. A command started from there (or
    // from a thread other than the session's) is refused with result 1 before
    // anything is sent or any session state is touched, and CloseVelk and
    // OpenVelk are refused while a wait runs: the session is never freed under
    // a waiting command.
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_ownerThread; }
    bool Waiting() const { return m_nPumpingWaits > 0; }
    // True when a command must be refused (result 1) without being sent.
    bool RefuseCommand() const { return Waiting() || !OnOwnerThread(); }
    // Marks a wait that pumps messages for as long as it lives; every such
    // wait of the session (the serial exchange, and any other) uses one.
    class PumpingWait {
      public:
        explicit PumpingWait(CDatagram& s) : s_(s) { ++s_.m_nPumpingWaits; }
        ~PumpingWait() { --s_.m_nPumpingWaits; }
        PumpingWait(const PumpingWait&) = delete;
        PumpingWait& operator=(const PumpingWait&) = delete;

      private:
        CDatagram& s_;
    };

    // Serial exchange: queue the frame, then pump this thread's messages until
    // the reply (WM_SESSION_FRAME) or the reply timer ends the wait. Frames
    // queued before the request is written are not replies to it; during the
    // wait only a frame from the request's terminal address is the reply, and
    // the first one is kept. A line that fails during the wait ends it at
    // once with result 1. A wait the timer ends (result 3) leaves its reason
    // in the calling thread's last-error text (Linux): whether the reply came
    // on the line and the host never posted it back, or nothing sound came.
    bool SendAndWait(const uint8_t* frame, int32_t size);
    // Status and data reply checks of the last exchange (result codes).
    int32_t CheckStatusReply(bool exchanged, uint8_t command);
    int32_t CheckDataReply(bool exchanged, uint8_t command, uint32_t minData);
    // The exchange a by-mode command uses: serial in mode 0, network otherwise.
    bool Exchange(const uint8_t* frame, int32_t size);
    // Network exchange over the client connection: drain, send, receive one
    // reply. A connection whose last exchange left it out of step (no reply,
    // a cut or oversized one, another command's, a failed send) is made anew
    // to the same terminal first, so no earlier request's reply can pass for
    // this one's; if that fails the exchange fails with 1 and the next one
    // tries again.
    bool TcpExchange(const uint8_t* frame, int32_t size);
    // The client connection (network/tcp_client.cpp): 1 connected, else 0.
    int32_t ConnectTcpTerminal(const char* ip, int32_t port);
    void DisConnectTcpTerminal();
    // Discards every byte waiting on the client connection.
    void DrainSocket();
    // True when the next exchange makes the connection anew first.
    bool TcpOutOfStep() const { return m_bTcpOutOfStep; }

    // ---- Sessions driven on the caller's thread (direct_exchange.cpp) ----
    bool Direct() const { return m_bDirect; }
    // Reads what the line (or connection) holds, waiting up to timeoutMs
    // (0: no wait) for the first bytes, and hands each whole frame to the
    // sink. The number of frames handed on; -1 with the reason in the
    // last-error text when there is no line or connection, it failed, or the
    // call is refused (another thread, or from inside the sink).
    int32_t PollLine(int timeoutMs);
    // The descriptor that becomes readable when bytes wait; -1 when none.
    int LineFd() const;

    // Dispatches every message waiting for the calling thread; never blocks.
    void PumpMessages();

    // Serial forwarding (0 in network mode).
    int32_t StartComm(const char* port, const char* settings);
    int32_t StopComm();
    int32_t PostWrite(const uint8_t* data, int32_t count);
    void SetReadIntervalTime(uint32_t ms);

    // ---- Session options (session_options.cpp) ----
    // Reply assembly (serial sessions): the session assembles frames from the
    // received bytes itself and handles each as a frame the host posted,
    // except frames for the host (0x03, 0x19, 0x34-0x36): those already reach
    // the host in the received bytes and do not end a wait. Frame-end
    // delivery (serial sessions): the serial reader hands bytes on as soon as
    // they end at a frame's end. No fixed pauses (every session): StartComm
    // returns once the port's threads serve the line and StopComm once they
    // have ended, without the fixed pauses; StartServerListen and
    // StopServerListen return without theirs. All start from the settings
    // file and are off by default.
    // 1 when set; 0 for a serial-only option in network mode, for another
    // option or a value not 0 or 1, or from a thread other than the session's.
    int32_t SetOption(int32_t option, int32_t value);
    // 0 or 1; -1 for a serial-only option in network mode, for another
    // option, or from another thread.
    int32_t GetOption(int32_t option) const;
    // True while the option "no fixed pauses" is on: the exports that pause
    // for a fixed time (server mode's start and stop) skip the pause.
    bool NoFixedPauses() const { return m_bNoFixedPauses; }

    // ---- state (names as the protocol code uses them) ----
    int32_t m_nResult = 0;
    int32_t m_nMode = 0;
    // The client connection; os::kInvalidSocket when there is none (any other
    // value, 0 included, is a socket).
    os::Socket m_hSocket = os::kInvalidSocket;
    uint32_t m_nTcpWaitTime = 0; // the network wait, fixed when the connection is made
    CComm* m_pComm = nullptr;
    CDesCipher* m_pCipher = nullptr;
    uint32_t m_nListenPort = 0;
    std::atomic<uint32_t> m_nWaitTime = 0; // also read by the accept thread of server mode
    int32_t m_nWaitState = 0;
    FrameBuffer m_RecvBuf;
    FrameBuffer m_ReplyBuf;           // the host's server-mode answer, guarded by m_pServer
    CServerMode* m_pServer = nullptr; // server mode, made on first use
    uint8_t m_CardSectors[5] = {1, 2, 3, 4, 5};
    uint8_t m_TransportKeys[16] = {};
    uint8_t m_RootKey[16] = {};
    // Installation settings read when the session opened (VELK100_SETTINGS).
    InstallSettings m_Settings;

  private:
    static intptr_t WindowProc(os::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               void* context);
    static intptr_t HiddenParentProc(os::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                     void* context);
    void DispatchFrame(uint8_t* frame, uint32_t size);
    void OnFrame(uint8_t* frame, uint32_t size);
    void ForwardToHost(uint8_t* frame, uint32_t size);
    void OnTimer();
    void LoadSettings();
    void ApplySettingsOptions();
    // Reply assembly over one received block (before it goes to the host).
    void AssembleReplies(const uint8_t* bytes, size_t count);
    // The reply watch (reply_watch.cpp): with reply assembly off, a serial
    // wait watches the received blocks passing to the host for a sound reply
    // from its terminal, to tell why it ended without one.
    void StartReplyWatch();
    void WatchReplies(const uint8_t* bytes, size_t count);
    void SetNoReplyReason(uint32_t waitMs);
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Handles what is already queued for the session window, as outside a wait.
    void HandleQueued();

    // Sessions driven on the caller's thread: the line, the frames found on
    // it (made when a line or connection is first opened) and the sink.
    bool m_bDirect = false;
    FrameSink m_Sink;
    std::unique_ptr<SerialLink> m_pLink;
    std::unique_ptr<proto::FrameAssembler> m_pLineFrames;
    int32_t m_nDelivered = 0;
    bool DirectSendAndWait(const uint8_t* frame, int32_t size);
    // Reads once from the serial line (up to timeoutMs) and assembles: the
    // byte count, 0 when none came, -1 when the line failed.
    int ReadLine(int timeoutMs);
    void OnLineFrame(const uint8_t* frame, size_t size);
    void Deliver(const uint8_t* frame, size_t size);
    // TCP: assembles bytes the terminal sent outside a reply and hands their
    // frames on.
    void FeedConnectionBytes(const uint8_t* bytes, size_t count);
    void DrainToSink();
    proto::FrameAssembler& LineFrames();

    os::Wnd m_hWnd = 0;             // the session window
    os::Wnd m_hHiddenParent = 0;    // made when the host gives no window
    bool m_bSocketsStarted = false; // network mode: the socket library is started
    std::thread::id m_ownerThread = std::this_thread::get_id();
    int m_nPumpingWaits = 0;
    // The serial exchange under way: its request's terminal address.
    bool m_bExchanging = false;
    bool m_bAddressed = false; // the request was long enough to carry an address
    uint16_t m_nWaitAddress = 0;
    // The terminal the client connection was made to, for making it anew.
    bool m_bTcpPeer = false;    // set by a successful ConnectTcpTerminal
    uint32_t m_nTcpAddress = 0; // network byte order
    uint16_t m_nTcpPort = 0;
    bool m_bTcpOutOfStep = false;
    // Makes the client connection anew to the same terminal; false (reason in
    // the last-error text) when it cannot be made.
    bool ReconnectTcp();
    // Session options; m_pReplyAssembly is made when reply assembly is first
    // switched on and kept; while it is on, frames the host posts that it has
    // already found on the line are duplicates and are dropped.
    bool m_bReplyAssembly = false;
    bool m_bFrameEndDelivery = false;
    bool m_bNoFixedPauses = false;
    std::unique_ptr<ReplyAssembly> m_pReplyAssembly;
    // The reply watch: made at the first wait that needs it and kept; on
    // while such a wait runs; set when it saw a reply go by to the host.
    std::unique_ptr<proto::FrameAssembler> m_pReplyWatch;
    bool m_bWatching = false;
    bool m_bUnpostedReply = false;
};

extern CDatagram* g_pSession;
extern int32_t g_bOpen;

// What every export checks first: true while a session is open.
inline bool SessionOpen() {
    return g_bOpen != 0 && g_pSession != nullptr;
}

} // namespace velk
