// The accept thread and the hand-over of the host's answer in server mode.
#include "network/server_mode.h"

#include "network/terminal_message.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>
#include <cstring>

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(int limitMs, Clock::time_point start) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= limitMs ? 0 : static_cast<int>(limitMs - spent);
}

} // namespace

CServerMode::CServerMode(CDatagram& session) : session_(session) {}

CServerMode::~CServerMode() {
    Stop();
}

CServerMode::StartResult CServerMode::Start(uint16_t port) {
    if (Running()) return StartResult::Running;
    const os::Socket listener = os::TcpSocket();
    if (listener == os::kInvalidSocket) return StartResult::NoSocket;
    session_.m_nListenPort = port;
    if (!os::TcpListen(listener, port, kBacklog)) {
        os::SocketClose(listener);
        return StartResult::NotListening;
    }
    session_.m_nListenPort = os::LocalPort(listener);
    hostWnd_ = os::GetParent(session_.SessionWindow());
    listener_ = listener;
    stop_.Reset();
    {
        std::lock_guard lock(mu_);
        stopping_ = false;
    }
    if (!stop_.valid() || !thread_.Start([this] { Run(); }, os::Priority::Highest)) {
        os::SocketClose(listener_);
        listener_ = os::kInvalidSocket;
        return StartResult::NoThread;
    }
    return StartResult::Running;
}

void CServerMode::Stop() {
    if (Running()) {
        stop_.Set();
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        answered_.notify_all();
        // Every wait of the thread ends on the event or the flag, so it ends
        // promptly; nothing of it runs on once this returns.
        thread_.Join(-1);
    }
    os::SocketClose(listener_);
    listener_ = os::kInvalidSocket;
}

void CServerMode::StoreAnswer(const uint8_t* data, uint32_t length) {
    std::lock_guard lock(mu_);
    session_.m_ReplyBuf = FrameBuffer{};
    session_.m_ReplyBuf.count = length;
    if (length > 0) std::memcpy(session_.m_ReplyBuf.bytes, data, length);
    replyReady_ = true;
    answered_.notify_all();
}

void CServerMode::Run() {
    while (!stop_.IsSet()) {
        os::Socket connection = os::kInvalidSocket;
        const os::NetResult r = os::TcpAccept(listener_, -1, &stop_, connection);
        if (r == os::NetResult::Ok) {
            Serve(connection);
        } else if (r == os::NetResult::Woken) {
            break;
        } else if (stop_.Wait(kAcceptRetryMs)) {
            break; // a failed accept (e.g. out of descriptors): try again shortly
        }
    }
}

// The session's wait time, made 6000 ms when it is 0 or above 10000; the
// value stays in the session for later commands too.
uint32_t CServerMode::ConnectionWaitMs() {
    uint32_t wait = session_.m_nWaitTime.load();
    while (wait == 0 || wait > CDatagram::kMaxWaitMs) {
        if (session_.m_nWaitTime.compare_exchange_weak(wait, kDefaultWaitMs)) return kDefaultWaitMs;
    }
    return wait;
}

void CServerMode::Serve(os::Socket connection) {
    const uint32_t waitMs = ConnectionWaitMs();
    // Blocking, receive time-out of the wait time, a 1000-byte receive buffer.
    // Lingering stays off: the connection ends in order (CloseConnection).
    os::SocketSetTimeouts(connection, 0, waitMs);
    os::SocketSetRecvBuffer(connection, static_cast<int>(kMessageCapacity));
    os::SocketSetBlocking(connection, true);

    uint8_t message[kMessageCapacity] = {};
    size_t count = 0;
    if (ReceiveMessage(connection, message, count, static_cast<int>(waitMs)) != Received::Message) {
        CloseConnection(connection);
        return;
    }
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(count + 1));
    if (block == nullptr) {
        CloseConnection(connection);
        return;
    }
    if (count > 0) std::memcpy(block, message, count);
    {
        // The answer of an earlier connection is cleared before the host hears
        // of this one, so an answer given at once is never wiped.
        std::lock_guard lock(mu_);
        session_.m_ReplyBuf = FrameBuffer{};
        replyReady_ = false;
        if (!os::PostMessage(hostWnd_, WM_HOST_DATA, count, reinterpret_cast<intptr_t>(block)))
            os::LocalFree(block);
    }
    if (postedHook_) postedHook_();

    FrameBuffer answer;
    bool answered = false;
    {
        std::unique_lock lock(mu_);
        answered_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return replyReady_ || stopping_; });
        // An answer the host gave before a stop is still its answer: it goes out.
        if (replyReady_) {
            answer = session_.m_ReplyBuf;
            answered = true;
        }
        replyReady_ = false;
    }
    if (answered && answer.count > 0) {
        // Bounded by its own limit only, so a stop right after the answer does not cut it off.
        size_t sent = 0;
        os::SocketSend(connection, answer.bytes, answer.count, kSendLimitMs, nullptr, sent);
    }
    CloseConnection(connection);
}

// Receives the terminal's message: one receive, continued while the bytes
// begin a frame that is not whole yet, within waitMs and the buffer.
CServerMode::Received CServerMode::ReceiveMessage(os::Socket connection, uint8_t* buffer,
                                                  size_t& count, int waitMs) {
    const auto start = Clock::now();
    count = 0;
    for (;;) {
        size_t got = 0;
        const os::NetResult r = os::SocketRecv(connection, buffer + count, kMessageCapacity - count,
                                               LeftMs(waitMs, start), &stop_, got);
        switch (r) {
        case os::NetResult::Ok:
            count += got;
            if (net::TerminalMessageComplete(buffer, count, kMessageCapacity))
                return Received::Message;
            break;
        case os::NetResult::Closed:
            // The terminal closed its side: what came is the message (0 bytes too).
            return Received::Message;
        case os::NetResult::TimedOut:
            // Nothing within the wait time: the host is not told. A frame
            // still incomplete goes as it is; the host's frame check refuses it.
            return count > 0 ? Received::Message : Received::Nothing;
        case os::NetResult::Woken:
            return Received::Stopped;
        default:
            return Received::Nothing; // the connection broke
        }
    }
}

// Ends our side in order (everything sent still arrives), then gives the
// terminal a moment to close its side, reading what it still sends so the
// close never resets the connection.
void CServerMode::CloseConnection(os::Socket connection) {
    os::SocketShutdownSend(connection);
    const auto start = Clock::now();
    uint8_t scratch[256];
    size_t got = 0;
    while (os::SocketRecv(connection, scratch, sizeof scratch, LeftMs(kCloseGraceMs, start), &stop_,
                          got) == os::NetResult::Ok) {
    }
    os::SocketDrain(connection);
    os::SocketClose(connection);
}

} // namespace velk
