// CDatagram: a session. It holds one Link (its transport: the serial port
// through the port engine and the session window, the serial line driven on
// the caller's thread, or the TCP client connection), the state every command
// shares (the wait time, the last result and the last reply), the
// installation settings, and the parts its features keep in it. Commands see
// only this interface; what a transport offers beyond the exchange is reached
// through the session's calls below, which answer for a transport that lacks it.
#pragma once

#include "os/os.h"
#include "session/install_settings.h"
#include "session/link.h"
#include "session/session_part.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace velk {

class WindowSerialLink;

class CDatagram {
  public:
    static constexpr uint32_t kDefaultWaitMs = velk::kDefaultWaitMs;
    static constexpr uint32_t kMaxWaitMs = velk::kMaxWaitMs;

    // The default session: a session window under hostWnd (or under a hidden
    // parent when hostWnd is 0) that hands the host what the terminal sends.
    // Mode 0 serial (the port engine), any other TCP.
    CDatagram(os::Wnd hostWnd, int32_t mode);
    // A session driven on its caller's thread: no window, no worker thread, no
    // queue. A serial command writes its request and reads the line on the
    // calling thread until the reply frame is whole or the wait ends; replies
    // are always assembled by the session, and nothing pauses for a fixed
    // time. Every frame that is no reply goes to sink. Mode 0 serial, any
    // other TCP.
    CDatagram(int32_t mode, FrameSink sink);
    ~CDatagram();
    CDatagram(const CDatagram&) = delete;
    CDatagram& operator=(const CDatagram&) = delete;

    os::Wnd SessionWindow() const { return m_hWnd; }

    // ---- Re-entry and threads ----
    // While a command waits it pumps its thread's messages (the default
    // session) or hands frames to the sink, so the host's code runs inside
    // the wait. A command started from there (or from a thread other than the
    // session's) is refused with result 1 before anything is sent or any
    // session state is touched, and closing the session is refused while a
    // wait runs: the session is never freed under a waiting command.
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_ownerThread; }
    bool Waiting() const { return m_nPumpingWaits > 0; }
    // True when a command must be refused (result 1) without being sent.
    bool RefuseCommand() const { return Waiting() || !OnOwnerThread(); }

    // ---- Exchanges ----
    // The exchange every by-mode command uses: the request out over the
    // session's link, its reply into Reply(). True with Result() 0 when a
    // reply came; else false with Result() telling why (see Link::Exchange).
    bool Exchange(const uint8_t* frame, int32_t size);
    // The exchange of serial-only commands: Exchange on a serial session;
    // result 1 without sending on a network session.
    bool SendAndWait(const uint8_t* frame, int32_t size);
    // Status and data reply checks of the last exchange (result codes).
    int32_t CheckStatusReply(bool exchanged, uint8_t command);
    void SetOtherReplyReason(uint8_t command) const;
    int32_t CheckDataReply(bool exchanged, uint8_t command, uint32_t minData);
    // SendDataToTcpTerminal: the bytes as they are, one reply taken; 1 when
    // a reply came, 0 otherwise (result 7 for a negative length or NULL data
    // with a length, 1 on a serial session).
    int32_t SendData(const uint8_t* data, int32_t length);

    // The last exchange's result code, as the commands leave it.
    int32_t Result() const { return m_nResult; }
    void SetResult(int32_t result) { m_nResult = result; }
    // The last reply (a serial session also keeps a frame the host posted
    // between commands here).
    const FrameBuffer& Reply() const { return m_RecvBuf; }
    // True for a network-mode session.
    bool Networked() const { return m_nMode != 0; }
    // The session's transport, for what only it can tell.
    Link& Line() { return *m_pLink; }

    // ---- The TCP client connection (network mode) ----
    // 1 connected; 0 with the reason set (on a serial session too). The wait
    // time then in force is settled and kept for the connection.
    int32_t ConnectTcpTerminal(const char* ip, int32_t port);
    void DisConnectTcpTerminal();

    // ---- Sessions driven on the caller's thread ----
    bool Direct() const { return m_bDirect; }
    // Reads what the line (or connection) holds, waiting up to timeoutMs
    // (0: no wait) for the first bytes, and hands each whole frame to the
    // sink. The number of frames handed on; -1 with the reason in the
    // last-error text when there is no line or connection, it failed, or the
    // call is refused (another thread, or from inside the sink).
    int32_t PollLine(int timeoutMs);
    // The descriptor that becomes readable when bytes wait; -1 when none.
    int LineFd() const { return m_pLink->Fd(); }

    // ---- The reply wait ----
    // 0 or above kMaxWaitMs means kDefaultWaitMs when next used. Returns ms as given.
    int32_t SetWaitTime(uint32_t ms) {
        m_nWaitTime = ms;
        return static_cast<int32_t>(ms);
    }
    uint32_t WaitTime() const { return m_nWaitTime; }
    // The wait time, settled: a value out of range (0 or above kMaxWaitMs)
    // is replaced by fallback, kept, and returned. Safe from any thread
    // (server mode's accept thread settles it with a fallback of its own).
    uint32_t SettleWaitTime(uint32_t fallback = kDefaultWaitMs);

    // ---- Serial forwarding (0 on a network session) ----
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

    // ---- Installation settings, read when the session opened (VELK100_SETTINGS) ----
    InstallSettings& Settings() { return m_Settings; }
    const InstallSettings& Settings() const { return m_Settings; }

    // ---- Feature state (session_part.h) ----
    // The part of that id; nullptr until its feature made it.
    template <class T> T* GetPart(PartId id) const {
        return static_cast<T*>(m_Parts[static_cast<size_t>(id)].get());
    }
    // Hands the session a feature's part (replacing any of the same id).
    template <class T> T& SetPart(PartId id, std::unique_ptr<T> part) {
        T& kept = *part;
        m_Parts[static_cast<size_t>(id)] = std::move(part);
        return kept;
    }
    // The part of that id, made by make() when there is none yet.
    template <class T, class Make> T& PartOf(PartId id, Make&& make) {
        if (T* part = GetPart<T>(id)) return *part;
        return SetPart<T>(id, make());
    }

  private:
    // Marks a wait during which the host's code can run, for as long as it lives.
    class PumpingWait {
      public:
        explicit PumpingWait(CDatagram& s) : s_(s) { ++s_.m_nPumpingWaits; }
        ~PumpingWait() { --s_.m_nPumpingWaits; }
        PumpingWait(const PumpingWait&) = delete;
        PumpingWait& operator=(const PumpingWait&) = delete;

      private:
        CDatagram& s_;
    };

    static intptr_t WindowProc(os::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               void* context);
    static intptr_t HiddenParentProc(os::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                     void* context);
    // What the session window receives; with no serial port (network mode)
    // frames for the host go on to it and everything else is freed.
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void LoadSettings();
    void ApplySettingsOptions();

    int32_t m_nResult = 0;
    int32_t m_nMode = 0;
    std::atomic<uint32_t> m_nWaitTime = 0; // also read by the accept thread of server mode
    FrameBuffer m_RecvBuf;
    InstallSettings m_Settings;

    std::unique_ptr<Link> m_pLink;
    WindowSerialLink* m_pWindowLink = nullptr; // m_pLink, when it is the port engine's
    bool m_bDirect = false;
    FrameSink m_Sink;
    bool m_bNoFixedPauses = false;

    os::Wnd m_hWnd = 0;          // the session window
    os::Wnd m_hHiddenParent = 0; // made when the host gives no window
    std::thread::id m_ownerThread = std::this_thread::get_id();
    int m_nPumpingWaits = 0;
    std::unique_ptr<SessionPart> m_Parts[static_cast<size_t>(PartId::Count)];
};

extern CDatagram* g_pSession;
extern int32_t g_bOpen;

// What every export checks first: true while a session is open.
inline bool SessionOpen() {
    return g_bOpen != 0 && g_pSession != nullptr;
}

} // namespace velk
