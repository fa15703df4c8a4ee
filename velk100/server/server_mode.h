// Server mode: terminals call the host. One thread (the accept thread) serves
// the listening socket and every connection side by side in one event loop:
// it accepts, receives each terminal's message, posts it to the host window
// as WM_HOST_DATA, sends the host's answer and ends the connection in order.
// The loop waits on a kept poller (os/poller.h) and keeps the deadlines in
// time order and the count of open connections as they come and go, so a
// turn costs the connections that are ready or due, not every open one.
//
// Guarantees:
// - An answer goes only to the connection whose message it answers (Answer
//   takes the connection; the message registry ties each posted block to its
//   connection while that connection lives). An answer for a connection that
//   is gone, no longer waiting, or answered already is refused, never sent.
// - Every connection has its own deadlines: its message within the wait time
//   W, the host's answer within W from the post, the answer's send within
//   kSendLimitMs, our orderly end within kCloseGraceMs. None of them waits on
//   another connection, so a terminal that is silent, closes at once, stalls
//   mid-frame, floods or never reads delays no other terminal.
// - A connection that ends, or sends nothing within W, without a byte of
//   message is never handed to the host.
// - Bounded: at most maxConnections connections at once (a terminal calling
//   beyond that is accepted and closed at once, and counted), a message of at
//   most kMessageCapacity bytes (the rest is read away, kReadAwayLimit at most,
//   then the connection is cut), an answer of at most FrameBuffer::kCapacity.
// - Every connection's end is counted once (Count): nothing ends unseen.
// - Stop wakes the thread and returns once it has ended and every connection
//   is closed; an answer the host gave before the stop still goes out.
#pragma once

#include "os/os.h"
#include "os/poller.h"
#include "os/socket.h"
#include "server/message_registry.h"
#include "session/datagram.h"
#include "session/session_part.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace velk {

class CServerMode : public SessionPart {
  public:
    static constexpr int kBacklog = 500;
    static constexpr size_t kMessageCapacity = 1000; // bytes of one terminal message
    static constexpr uint32_t kDefaultWaitMs =
        6000;                                   // when the session's wait time is 0 or too long
    static constexpr int kCloseGraceMs = 1000;  // for the terminal to close after our end
    static constexpr int kSendLimitMs = 10000;  // for the answer to leave
    static constexpr int kAcceptRetryMs = 10;   // after a failed accept (e.g. out of descriptors)
    static constexpr int kAcceptsPerRound = 64; // then the connections get their turn
    static constexpr size_t kReadAwayLimit = 64 * 1024; // bytes behind a message, then cut

    // What the counts count (since server mode last started). Every
    // connection taken into service ends in exactly one of the counts from
    // kEmpty on, less kHanded (a step, not an end):
    //   kAccepted = kEmpty + kBroken + kUnposted + kAnswered + kTimedOut
    //             + kDeclined + kGone + kUntaken + kStopped
    // once no connection is open; kRefused counts the callers never taken in.
    enum Count : int {
        kAccepted,   // connections taken into service
        kHanded,     // messages posted to the host
        kAnswered,   // answers sent whole
        kRefused,    // connections closed at once: the maximum was being served
        kEmpty,      // connections that ended, or sent nothing within W, without a byte
        kTimedOut,   // messages the host did not answer within W
        kBroken,     // connections that failed before their message was posted (reset, error)
        kUnposted,   // messages not posted: no memory for the block, or the post failed
        kDeclined,   // messages the host ended without an answer (an answer of 0 bytes)
        kGone,       // posted messages whose connection failed before the answer left whole
        kUntaken,    // answers the terminal did not take within kSendLimitMs
        kStopped,    // connections the stop ended before they were answered or ended
        kCountKinds, // (the number of counts)
    };

    enum class StartResult { Running, NoSocket, NotListening, NoThread };
    enum class AnswerResult {
        Stored,          // it goes out on that connection
        NoMessage,       // no connection named (the thread read no message)
        Gone,            // the connection has ended (or server mode stopped)
        AnsweredAlready, // that message has had its answer
        NotWaiting,      // the wait time passed, the terminal went away, or a stop began
    };

    explicit CServerMode(CDatagram& session);
    ~CServerMode(); // stops the thread
    CServerMode(const CServerMode&) = delete;
    CServerMode& operator=(const CServerMode&) = delete;

    bool Running() const { return thread_.Running(); }
    // Listens on port (0: a free one) and starts the thread, serving at most
    // maxConnections (1 or more) at once; running already, nothing changes.
    // ListenPort() then tells the port listened on. On failure
    // nothing is left open.
    StartResult Start(uint16_t port, uint32_t maxConnections);
    // Wakes the thread, waits for it to end and closes the listener.
    void Stop();

    // Stores length bytes (0-FrameBuffer::kCapacity, checked by the caller)
    // as the answer to connection id's message; LastAnswer() keeps a copy
    // of the last answer stored. Any thread. An empty answer
    // ends the connection without one.
    AnswerResult Answer(net::ConnectionId id, const uint8_t* data, uint32_t length);
    // The peer of connection id as "a.b.c.d:port" while the connection lives;
    // false otherwise.
    bool PeerText(net::ConnectionId id, char* text, size_t size);
    uint64_t CountOf(Count which) const { return counts_[which].load(); }
    // The port of the last Start (the one asked for, then the one listened on).
    uint32_t ListenPort() const { return listenPort_; }
    // A copy of the last answer stored (under the lock of Answer).
    FrameBuffer LastAnswer() {
        std::lock_guard lock(mu_);
        return lastAnswer_;
    }

    // For tests: runs on the thread right after each WM_HOST_DATA post, with
    // the posted block (which already belongs to the host: a key, not to read).
    void SetPostedHook(std::function<void(const uint8_t* block)> hook) {
        postedHook_ = std::move(hook);
    }
    // For tests: true once Stop has begun.
    bool Stopping() {
        std::lock_guard lock(mu_);
        return stopping_;
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    // A message handed to the host, shared with the host's threads (under mu_).
    struct Handed {
        enum State { Waiting, Answered, Ended } state = Waiting;
        std::vector<uint8_t> answer;
        char peer[24] = {};
    };

    void Run();
    // Accepts what waits, up to kAcceptsPerRound; false after a failed accept.
    bool AcceptSome();
    uint32_t ConnectionWaitMs();
    void OnReady(Connection& c, uint8_t ready);
    void OnReadable(Connection& c);
    void OnDeadline(Connection& c);
    void HandToHost(Connection& c);
    void TakeAnswer(Connection& c, std::vector<uint8_t> answer);
    void TrySend(Connection& c);
    void BeginClose(Connection& c);
    // Counts the connection's end (once; later calls count nothing).
    void Settle(Connection& c, Count outcome);
    // A failure of the connection: counted by its phase, then closed.
    void Fail(Connection& c);
    void Finish(Connection& c);
    void ReadAway(Connection& c);
    void SetDeadline(Connection& c, Clock::time_point at);
    // Tells the poller what the connection waits for now.
    void Rearm(Connection& c);
    // Ends the connections Finish has closed.
    void Sweep();
    void Bump(Count which) { counts_[which].fetch_add(1, std::memory_order_relaxed); }

    CDatagram& session_;
    uint32_t listenPort_ = 0;
    os::Wnd hostWnd_ = 0; // where WM_HOST_DATA goes; fixed while the thread runs
    os::Socket listener_ = os::kInvalidSocket;
    size_t maxConnections_ = 1;
    os::Thread thread_;
    os::Event wake_;                       // set for a stop and for the answers stored
    std::atomic<bool> wakePending_{false}; // wake_ set for answers the thread has not looked at
    std::function<void(const uint8_t*)> postedHook_;
    std::atomic<uint64_t> counts_[kCountKinds] = {};

    // The thread's own (untouched by other threads): its connections by
    // number, their deadlines in time order, those closed this turn, the
    // count of those open (kept as they come and go), and the poller.
    std::unordered_map<net::ConnectionId, std::unique_ptr<Connection>> connections_;
    std::set<std::pair<Clock::time_point, net::ConnectionId>> deadlines_;
    std::vector<net::ConnectionId> closed_;
    size_t open_ = 0;
    std::unique_ptr<os::Poller> poller_;

    std::mutex mu_; // guards what follows
    FrameBuffer lastAnswer_;
    std::unordered_map<net::ConnectionId, Handed> handed_;
    std::vector<net::ConnectionId> answered_; // answers stored, for the thread to send
    bool stopping_ = false;
};

// The session's server mode, made on first use (on the session's thread).
CServerMode& ServerModeOf(CDatagram& session);
// The session's server mode, or nullptr when it was never started.
CServerMode* ServerModeIf(CDatagram& session);

} // namespace velk
