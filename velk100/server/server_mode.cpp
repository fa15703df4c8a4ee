// The event loop of server mode and the hand-over of the host's answers.
#include "server/server_mode.h"

#include "frames/terminal_message.h"
#include "session/datagram.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(Clock::time_point from, int ms) {
    return from + std::chrono::milliseconds(ms);
}

} // namespace

// One connection, owned by the thread. Its phases: receiving its message,
// handed to the host (waiting for the answer), sending the answer, closing
// (our end sent, reading away until the terminal closes or the grace ends).
struct CServerMode::Connection {
    enum Phase { Receiving, WithHost, Sending, Closing, Done };

    net::ConnectionId id = 0;
    os::Socket socket = os::kInvalidSocket;
    Phase phase = Receiving;
    Clock::time_point deadline{}; // its entry in deadlines_ while not Done
    uint8_t watched = 0;          // what the poller watches it for
    bool settled = false;         // its end has been counted
    uint32_t waitMs = 0;
    bool peerEnded = false;         // the terminal closed its side (a receive of 0 bytes)
    size_t readAway = 0;            // bytes read behind the message
    const uint8_t* block = nullptr; // posted to the host; registered while we live
    size_t count = 0;
    uint8_t message[kMessageCapacity] = {};
    std::vector<uint8_t> answer;
    size_t sent = 0;
    char peer[24] = {};

    bool Reading() const {
        if (phase == Receiving || phase == Closing) return true;
        return (phase == WithHost || phase == Sending) && !peerEnded && readAway <= kReadAwayLimit;
    }
    uint8_t Wants() const {
        if (phase == Done) return 0;
        return static_cast<uint8_t>((Reading() ? os::kPollRead : 0) |
                                    (phase == Sending ? os::kPollWrite : 0));
    }
};

CServerMode::CServerMode(CDatagram& session) : session_(session) {}

CServerMode::~CServerMode() {
    Stop();
}

CServerMode::StartResult CServerMode::Start(uint16_t port, uint32_t maxConnections) {
    if (Running()) return StartResult::Running;
    const os::Socket listener = os::TcpSocket();
    if (listener == os::kInvalidSocket) return StartResult::NoSocket;
    listenPort_ = port;
    // Accepted connections take the listener's 1000-byte receive buffer.
    os::SocketSetRecvBuffer(listener, static_cast<int>(kMessageCapacity));
    if (!os::TcpListen(listener, port, kBacklog) || !os::SocketSetBlocking(listener, false)) {
        os::SocketClose(listener);
        return StartResult::NotListening;
    }
    listenPort_ = os::LocalPort(listener);
    hostWnd_ = os::GetParent(session_.SessionWindow());
    listener_ = listener;
    maxConnections_ = std::max<uint32_t>(maxConnections, 1);
    for (auto& c : counts_)
        c = 0;
    wake_.Reset();
    {
        std::lock_guard lock(mu_);
        stopping_ = false;
    }
    connections_.clear();
    deadlines_.clear();
    closed_.clear();
    open_ = 0;
    poller_ = std::make_unique<os::Poller>();
    if (!wake_.valid() || !poller_->valid() ||
        !thread_.Start([this] { Run(); }, os::Priority::Highest)) {
        os::SocketClose(listener_);
        listener_ = os::kInvalidSocket;
        return StartResult::NoThread;
    }
    return StartResult::Running;
}

void CServerMode::Stop() {
    if (Running()) {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        wake_.Set();
        // The thread never blocks but in its wait, which the event ends, so it
        // ends promptly; nothing of it runs on once this returns.
        thread_.Join(-1);
    }
    os::SocketClose(listener_);
    listener_ = os::kInvalidSocket;
}

CServerMode::AnswerResult CServerMode::Answer(net::ConnectionId id, const uint8_t* data,
                                              uint32_t length) {
    if (id == 0) return AnswerResult::NoMessage;
    std::lock_guard lock(mu_);
    const auto it = handed_.find(id);
    if (it == handed_.end()) return AnswerResult::Gone;
    Handed& h = it->second;
    if (h.state == Handed::Answered) return AnswerResult::AnsweredAlready;
    if (h.state == Handed::Ended) return AnswerResult::NotWaiting;
    h.answer.assign(data, data + length);
    h.state = Handed::Answered;
    lastAnswer_ = FrameBuffer{};
    lastAnswer_.count = length;
    if (length > 0) std::memcpy(lastAnswer_.bytes, data, length);
    answered_.push_back(id);
    if (!wakePending_.exchange(true)) wake_.Set();
    return AnswerResult::Stored;
}

bool CServerMode::PeerText(net::ConnectionId id, char* text, size_t size) {
    std::lock_guard lock(mu_);
    const auto it = handed_.find(id);
    if (it == handed_.end()) return false;
    if (size > 0) std::snprintf(text, size, "%s", it->second.peer);
    return true;
}

// The session's wait time, made 6000 ms when it is 0 or above 10000; the
// value stays in the session for later commands too.
uint32_t CServerMode::ConnectionWaitMs() {
    return session_.SettleWaitTime(kDefaultWaitMs);
}

namespace {

constexpr uint64_t kListenerKey = 0; // connection numbers start at 1
constexpr size_t kEventsPerWait = 256;

} // namespace

void CServerMode::Run() {
    std::vector<os::Poller::Ready> ready(kEventsPerWait);
    Clock::time_point acceptAgain{};
    bool listening = poller_->Watch(listener_, os::kPollRead, kListenerKey);
    if (!listening) acceptAgain = After(Clock::now(), kAcceptRetryMs);
    bool stopping = false;
    bool woken = true;
    std::vector<net::ConnectionId> ids;
    std::vector<std::vector<uint8_t>> answers;
    for (;;) {
        // Answers and the stop set the event (answers once until the thread
        // has looked); only a wait it ended has anything new to look at. It
        // is reset before the look, so what comes after sets it again.
        if (woken) {
            woken = false;
            // In this order: an answer stored after the reset either finds
            // the mark still up (and is in the look below) or sets the event.
            wake_.Reset();
            wakePending_.store(false);
            ids.clear();
            answers.clear();
            {
                std::lock_guard lock(mu_);
                stopping = stopping_;
                if (stopping) {
                    // From here no answer is taken: what the host gave before is sent.
                    for (auto& [id, h] : handed_)
                        if (h.state == Handed::Waiting) h.state = Handed::Ended;
                }
                for (const net::ConnectionId id : answered_) {
                    const auto it = handed_.find(id);
                    if (it == handed_.end()) continue;
                    ids.push_back(id);
                    answers.push_back(std::move(it->second.answer));
                }
                answered_.clear();
            }
            for (size_t i = 0; i < ids.size(); ++i) {
                const auto it = connections_.find(ids[i]);
                if (it != connections_.end()) TakeAnswer(*it->second, std::move(answers[i]));
            }
        }
        if (stopping) break;

        // The deadlines due, nearest first; each one handled moves or ends.
        auto now = Clock::now();
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            const net::ConnectionId id = deadlines_.begin()->second;
            deadlines_.erase(deadlines_.begin());
            const auto it = connections_.find(id);
            if (it == connections_.end()) continue;
            Connection& c = *it->second;
            c.deadline = {};
            OnDeadline(c);
            if (c.phase != Connection::Done && c.deadline == Clock::time_point{})
                SetDeadline(c, After(now, kCloseGraceMs)); // never left without one
            Rearm(c);
        }
        Sweep();

        // One wait on the listener and every connection, until the nearest deadline.
        now = Clock::now();
        if (!listening && now >= acceptAgain)
            listening = poller_->Watch(listener_, os::kPollRead, kListenerKey);
        Clock::time_point until = listening ? Clock::time_point::max() : acceptAgain;
        if (!deadlines_.empty()) until = std::min(until, deadlines_.begin()->first);
        int timeoutMs = -1;
        if (until != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        size_t got = 0;
        const os::NetResult r = poller_->Wait(ready.data(), ready.size(), got, timeoutMs, &wake_);
        if (r == os::NetResult::Failed) {
            wake_.Wait(kAcceptRetryMs); // out of memory for the wait: try again shortly
            woken = true;
            continue;
        }
        if (r == os::NetResult::Woken) woken = true;
        if (r != os::NetResult::Ok) continue;
        bool acceptNow = false;
        for (size_t i = 0; i < got; ++i) {
            if (ready[i].key == kListenerKey) {
                acceptNow = true;
                continue;
            }
            const auto it = connections_.find(ready[i].key);
            if (it == connections_.end()) continue;
            OnReady(*it->second, ready[i].ready);
        }
        Sweep();
        // A failed accept (out of descriptors, say) leaves the listener
        // ready: it is left out of the wait for a moment.
        if (acceptNow && !AcceptSome()) {
            poller_->Watch(listener_, 0, kListenerKey);
            listening = false;
            acceptAgain = After(Clock::now(), kAcceptRetryMs);
        }
    }

    // The stop: each answer still on its way gets what fits now, then every
    // connection ends in order at once.
    for (auto& [id, c] : connections_) {
        if (c->phase == Connection::Sending) {
            size_t sent = 0;
            const os::NetResult r = os::SocketSend(c->socket, c->answer.data() + c->sent,
                                                   c->answer.size() - c->sent, 0, nullptr, sent);
            if (r == os::NetResult::Ok) Settle(*c, kAnswered);
        }
        if (c->phase != Connection::Done) {
            Settle(*c, kStopped);
            os::SocketShutdownSend(c->socket);
            Finish(*c);
        }
    }
    Sweep();
    poller_->Forget(listener_);
    std::lock_guard lock(mu_);
    handed_.clear();
    answered_.clear();
}

bool CServerMode::AcceptSome() {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        os::Socket s = os::kInvalidSocket;
        uint32_t address = 0;
        uint16_t port = 0;
        const os::NetResult r = os::TcpAcceptNow(listener_, s, address, port);
        if (r == os::NetResult::TimedOut) return true; // none waiting now
        if (r != os::NetResult::Ok) return false;
        if (open_ >= maxConnections_) {
            os::SocketClose(s);
            Bump(kRefused);
            continue;
        }
        auto owned = std::make_unique<Connection>();
        Connection& c = *owned;
        c.id = net::NewConnectionId();
        c.socket = s; // non-blocking, with the listener's 1000-byte receive buffer
        c.waitMs = ConnectionWaitMs();
        const auto* a = reinterpret_cast<const uint8_t*>(&address);
        std::snprintf(c.peer, sizeof c.peer, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], port);
        Bump(kAccepted);
        ++open_;
        connections_.emplace(c.id, std::move(owned));
        SetDeadline(c, After(Clock::now(), static_cast<int>(c.waitMs)));
        Rearm(c);
    }
    return true;
}

void CServerMode::OnReady(Connection& c, uint8_t ready) {
    if ((ready & os::kPollWrite) && c.phase == Connection::Sending) TrySend(c);
    if ((ready & (os::kPollRead | os::kPollError)) && c.phase != Connection::Done) OnReadable(c);
    Rearm(c);
}

void CServerMode::SetDeadline(Connection& c, Clock::time_point at) {
    if (c.deadline != Clock::time_point{}) deadlines_.erase({c.deadline, c.id});
    c.deadline = at;
    deadlines_.insert({at, c.id});
}

void CServerMode::Rearm(Connection& c) {
    if (c.phase == Connection::Done) return;
    const uint8_t want = c.Wants();
    if (want == c.watched) return;
    if (!poller_->Watch(c.socket, want, c.id)) {
        Fail(c); // no room in the system to watch it
        return;
    }
    c.watched = want;
}

void CServerMode::Sweep() {
    for (const net::ConnectionId id : closed_)
        connections_.erase(id);
    closed_.clear();
}

void CServerMode::Settle(Connection& c, Count outcome) {
    if (c.settled) return;
    c.settled = true;
    Bump(outcome);
}

void CServerMode::Fail(Connection& c) {
    switch (c.phase) {
    case Connection::Receiving:
        Settle(c, kBroken);
        break;
    case Connection::WithHost: {
        // There is nobody left to answer.
        std::lock_guard lock(mu_);
        const auto it = handed_.find(c.id);
        if (it != handed_.end() && it->second.state == Handed::Waiting)
            it->second.state = Handed::Ended;
    }
        Settle(c, kGone);
        break;
    case Connection::Sending:
        Settle(c, kGone);
        break;
    case Connection::Closing:
    case Connection::Done:
        break;
    }
    Finish(c);
}

void CServerMode::OnReadable(Connection& c) {
    if (c.phase != Connection::Receiving) {
        ReadAway(c);
        return;
    }
    size_t got = 0;
    const os::NetResult r =
        os::SocketRecv(c.socket, c.message + c.count, kMessageCapacity - c.count, 0, nullptr, got);
    switch (r) {
    case os::NetResult::Ok:
        c.count += got;
        if (net::TerminalMessageComplete(c.message, c.count, kMessageCapacity)) HandToHost(c);
        break;
    case os::NetResult::Closed:
        // The terminal closed its side: what came is the message; nothing is none.
        c.peerEnded = true;
        if (c.count > 0) {
            HandToHost(c);
        } else {
            Settle(c, kEmpty);
            Finish(c);
        }
        break;
    case os::NetResult::TimedOut:
        break; // nothing there after all
    default:
        Fail(c); // the connection broke: the host is not told
        break;
    }
}

// Bytes behind the message are read and dropped, one receive per turn, up
// to kReadAwayLimit; a terminal that sends more is not read any further
// (and is cut when it is closing).
void CServerMode::ReadAway(Connection& c) {
    uint8_t scratch[4096];
    size_t got = 0;
    const os::NetResult r = os::SocketRecv(c.socket, scratch, sizeof scratch, 0, nullptr, got);
    if (r == os::NetResult::Ok) {
        c.readAway += got;
        if (c.phase == Connection::Closing && c.readAway > kReadAwayLimit) Finish(c);
        return;
    }
    if (r == os::NetResult::TimedOut) return;
    if (r == os::NetResult::Closed) {
        c.peerEnded = true;
        if (c.phase == Connection::Closing) Finish(c);
        return;
    }
    Fail(c); // broken: there is nobody left to answer
}

void CServerMode::OnDeadline(Connection& c) {
    switch (c.phase) {
    case Connection::Receiving:
        // A frame still incomplete goes as it is (the host's frame check
        // refuses it); without a byte, the host is not told.
        if (c.count > 0) {
            HandToHost(c);
        } else {
            Settle(c, kEmpty);
            BeginClose(c);
        }
        break;
    case Connection::WithHost: {
        std::vector<uint8_t> answer;
        bool answered = false;
        {
            std::lock_guard lock(mu_);
            const auto it = handed_.find(c.id);
            if (it != handed_.end() && it->second.state == Handed::Answered) {
                answered = true; // it came this very moment: it still goes out
                answer = std::move(it->second.answer);
                answered_.erase(std::remove(answered_.begin(), answered_.end(), c.id),
                                answered_.end());
            } else if (it != handed_.end()) {
                it->second.state = Handed::Ended;
            }
        }
        if (answered) {
            TakeAnswer(c, std::move(answer));
        } else {
            Settle(c, kTimedOut);
            BeginClose(c);
        }
        break;
    }
    case Connection::Sending:
        Settle(c, kUntaken); // the terminal does not take its answer: given up
        Finish(c);
        break;
    case Connection::Closing:
        Finish(c);
        break;
    case Connection::Done:
        break;
    }
}

void CServerMode::HandToHost(Connection& c) {
    // A zero-filled block of count + 1 bytes, not overlapping a block whose
    // host freed it while its connection lives (its stale pointer must not
    // name this message).
    uint8_t* block = net::RegisterNewBlock(
        c.count + 1, c.id,
        [&c](size_t size) {
            auto* b = static_cast<uint8_t*>(os::LocalAlloc(size));
            if (b != nullptr) std::memcpy(b, c.message, c.count);
            return b;
        },
        [](uint8_t* b) { os::LocalFree(b); });
    if (block == nullptr) {
        Settle(c, kUnposted); // out of memory: the connection ends at once
        Finish(c);
        return;
    }
    {
        std::lock_guard lock(mu_);
        Handed& h = handed_[c.id];
        std::memcpy(h.peer, c.peer, sizeof h.peer);
    }
    c.block = block;
    c.phase = Connection::WithHost;
    SetDeadline(c, After(Clock::now(), static_cast<int>(c.waitMs)));
    if (!os::PostMessage(hostWnd_, WM_HOST_DATA, c.count, reinterpret_cast<intptr_t>(block))) {
        net::UnregisterBlock(block, c.id);
        c.block = nullptr;
        os::LocalFree(block);
        Settle(c, kUnposted);
        Finish(c);
        return;
    }
    Bump(kHanded);
    if (postedHook_) postedHook_(block);
}

void CServerMode::TakeAnswer(Connection& c, std::vector<uint8_t> answer) {
    if (c.phase != Connection::WithHost) return;
    if (answer.empty()) {
        Settle(c, kDeclined);
        BeginClose(c); // the host ends the connection without an answer
        Rearm(c);
        return;
    }
    c.answer = std::move(answer);
    c.sent = 0;
    c.phase = Connection::Sending;
    SetDeadline(c, After(Clock::now(), kSendLimitMs));
    TrySend(c);
    Rearm(c);
}

void CServerMode::TrySend(Connection& c) {
    size_t sent = 0;
    const os::NetResult r = os::SocketSend(c.socket, c.answer.data() + c.sent,
                                           c.answer.size() - c.sent, 0, nullptr, sent);
    c.sent += sent;
    if (r == os::NetResult::Ok) {
        Settle(c, kAnswered);
        BeginClose(c);
    } else if (r != os::NetResult::TimedOut) {
        Fail(c); // the terminal has gone
    }
}

// Ends our side in order (everything sent still arrives), then gives the
// terminal a moment to close its side, reading what it still sends so the
// close does not reset the connection.
void CServerMode::BeginClose(Connection& c) {
    os::SocketShutdownSend(c.socket);
    if (c.peerEnded) {
        Finish(c);
        return;
    }
    c.phase = Connection::Closing;
    SetDeadline(c, After(Clock::now(), kCloseGraceMs));
}

void CServerMode::Finish(Connection& c) {
    if (c.phase == Connection::Done) return;
    if (c.block != nullptr) net::UnregisterBlock(c.block, c.id);
    c.block = nullptr;
    {
        std::lock_guard lock(mu_);
        handed_.erase(c.id);
    }
    if (c.deadline != Clock::time_point{}) deadlines_.erase({c.deadline, c.id});
    c.deadline = {};
    poller_->Forget(c.socket);
    c.watched = 0;
    if (!c.peerEnded) os::SocketDrain(c.socket); // what waits goes, so the close is in order
    os::SocketClose(c.socket);
    c.socket = os::kInvalidSocket;
    c.phase = Connection::Done;
    --open_;
    closed_.push_back(c.id);
}

CServerMode& ServerModeOf(CDatagram& session) {
    return session.PartOf<CServerMode>(PartId::Server,
                                       [&] { return std::make_unique<CServerMode>(session); });
}

CServerMode* ServerModeIf(CDatagram& session) {
    return session.GetPart<CServerMode>(PartId::Server);
}

} // namespace velk
