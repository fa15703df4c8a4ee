// Server mode: terminals call the host. A listening socket and the accept
// thread, which serves one connection at a time: it receives the terminal's
// message, posts it to the host window as WM_HOST_DATA, waits for the host's
// answer (SendRealTimeResponse), sends all of it and closes the connection in
// order. Every wait of the thread is woken by Stop, which returns only once
// the thread has ended.
#pragma once

#include "os/os.h"
#include "os/socket.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velk {

class CDatagram;

class CServerMode {
  public:
    static constexpr int kBacklog = 500;
    static constexpr size_t kMessageCapacity = 1000; // bytes of one terminal message
    static constexpr uint32_t kDefaultWaitMs =
        6000;                                  // when the session's wait time is 0 or too long
    static constexpr int kCloseGraceMs = 1000; // for the terminal to close after our end
    static constexpr int kSendLimitMs = 10000; // for the answer to leave
    static constexpr int kAcceptRetryMs = 10;

    explicit CServerMode(CDatagram& session);
    ~CServerMode(); // stops the thread
    CServerMode(const CServerMode&) = delete;
    CServerMode& operator=(const CServerMode&) = delete;

    enum class StartResult { Running, NoSocket, NotListening, NoThread };

    bool Running() const { return thread_.Running(); }
    // Listens on port (0: a free one) and starts the accept thread; running
    // already, nothing changes. The session's m_nListenPort gets the port
    // listened on. On failure nothing is left open.
    StartResult Start(uint16_t port);
    // Wakes the accept thread, waits for it to end and closes the listener.
    void Stop();
    // Stores the answer in the session's m_ReplyBuf and sets the reply-ready
    // mark. The caller has checked length against the buffer.
    void StoreAnswer(const uint8_t* data, uint32_t length);

    // For tests: runs on the accept thread right after each WM_HOST_DATA post.
    void SetPostedHook(std::function<void()> hook) { postedHook_ = std::move(hook); }
    // For tests: true once Stop has begun.
    bool Stopping() {
        std::lock_guard lock(mu_);
        return stopping_;
    }

  private:
    enum class Received { Message, Nothing, Stopped };

    void Run();
    void Serve(os::Socket connection);
    uint32_t ConnectionWaitMs();
    Received ReceiveMessage(os::Socket connection, uint8_t* buffer, size_t& count, int waitMs);
    void CloseConnection(os::Socket connection);

    CDatagram& session_;
    os::Wnd hostWnd_ = 0; // where WM_HOST_DATA goes; fixed while the thread runs
    os::Socket listener_ = os::kInvalidSocket;
    os::Thread thread_;
    os::Event stop_; // wakes the socket waits
    std::function<void()> postedHook_;

    std::mutex mu_; // guards session_.m_ReplyBuf, replyReady_ and stopping_
    std::condition_variable answered_;
    bool replyReady_ = false; // m_ReplyBuf holds the host's answer
    bool stopping_ = false;   // wakes the wait for the answer
};

// The session's server mode, made on first use (on the session's thread).
CServerMode& ServerModeOf(CDatagram& session);

} // namespace velk
