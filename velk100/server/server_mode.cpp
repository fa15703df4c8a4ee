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
    Clock::time_point deadline;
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
    if (!wake_.valid() || !thread_.Start([this] { Run(); }, os::Priority::Highest)) {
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
        // The thread never blocks but in its poll, which the event ends, so it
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
    wake_.Set();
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

void CServerMode::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::unordered_map<net::ConnectionId, Connection*> byId;
    std::vector<os::PollItem> items;
    Clock::time_point acceptAgain{};
    bool stopping = false;
    for (;;) {
        // Reset before looking, so an answer or stop that comes after the
        // look sets the event again and ends the poll below.
        wake_.Reset();
        std::vector<net::ConnectionId> ids;
        std::vector<std::vector<uint8_t>> answers;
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
            const auto it = byId.find(ids[i]);
            if (it != byId.end()) TakeAnswer(*it->second, std::move(answers[i]));
        }
        if (stopping) break;

        auto now = Clock::now();
        for (auto& c : connections)
            if (c->phase != Connection::Done && now >= c->deadline) OnDeadline(*c);
        // Forget the connections that have ended.
        for (size_t i = 0; i < connections.size();) {
            if (connections[i]->phase == Connection::Done) {
                byId.erase(connections[i]->id);
                connections[i] = std::move(connections.back());
                connections.pop_back();
            } else {
                ++i;
            }
        }

        // One poll over the listener and every connection, until the nearest deadline.
        now = Clock::now();
        Clock::time_point until = Clock::time_point::max();
        items.clear();
        const bool accepting = now >= acceptAgain;
        items.push_back({accepting ? listener_ : os::kInvalidSocket, os::kPollRead, 0});
        if (!accepting) until = acceptAgain;
        for (const auto& c : connections) {
            uint8_t want = c->Reading() ? os::kPollRead : 0;
            if (c->phase == Connection::Sending) want |= os::kPollWrite;
            items.push_back({want != 0 ? c->socket : os::kInvalidSocket, want, 0});
            until = std::min(until, c->deadline);
        }
        int timeoutMs = -1;
        if (until != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        const os::NetResult r = os::SocketPoll(items.data(), items.size(), timeoutMs, &wake_);
        if (r == os::NetResult::Failed) {
            wake_.Wait(kAcceptRetryMs); // out of memory for the poll: try again shortly
            continue;
        }
        if (r != os::NetResult::Ok) continue;
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const uint8_t ready = items[i + 1].ready;
            if (ready & os::kPollWrite) OnWritable(c);
            if ((ready & (os::kPollRead | os::kPollError)) && c.phase != Connection::Done)
                OnReadable(c);
        }
        if (items[0].ready != 0) {
            const size_t before = connections.size();
            // A failed accept (out of descriptors, say) leaves the listener
            // ready: it is left out of the poll for a moment.
            if (!AcceptSome(connections)) acceptAgain = After(Clock::now(), kAcceptRetryMs);
            for (size_t i = before; i < connections.size(); ++i)
                byId[connections[i]->id] = connections[i].get();
        }
    }

    // The stop: each answer still on its way gets what fits now, then every
    // connection ends in order at once.
    for (auto& c : connections) {
        if (c->phase == Connection::Sending) {
            size_t sent = 0;
            os::SocketSend(c->socket, c->answer.data() + c->sent, c->answer.size() - c->sent, 0,
                           nullptr, sent);
        }
        if (c->phase != Connection::Done) {
            os::SocketShutdownSend(c->socket);
            Finish(*c);
        }
    }
    std::lock_guard lock(mu_);
    handed_.clear();
    answered_.clear();
}

bool CServerMode::AcceptSome(std::vector<std::unique_ptr<Connection>>& connections) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        os::Socket s = os::kInvalidSocket;
        const os::NetResult r = os::TcpAccept(listener_, 0, nullptr, s);
        if (r == os::NetResult::TimedOut) return true; // none waiting now
        if (r != os::NetResult::Ok) return false;
        size_t open = 0;
        for (const auto& c : connections)
            if (c->phase != Connection::Done) ++open;
        if (open >= maxConnections_) {
            os::SocketClose(s);
            Bump(kRefused);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->id = net::NewConnectionId();
        c->socket = s;
        c->waitMs = ConnectionWaitMs();
        c->deadline = After(Clock::now(), static_cast<int>(c->waitMs));
        // Served without blocking; a 1000-byte receive buffer; no lingering:
        // the connection ends in order (BeginClose).
        os::SocketSetBlocking(s, false);
        os::SocketSetRecvBuffer(s, static_cast<int>(kMessageCapacity));
        uint32_t address = 0;
        uint16_t port = 0;
        if (os::PeerAddress(s, address, port)) {
            const auto* a = reinterpret_cast<const uint8_t*>(&address);
            std::snprintf(c->peer, sizeof c->peer, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], port);
        }
        Bump(kAccepted);
        connections.push_back(std::move(c));
    }
    return true;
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
            Bump(kEmpty);
            Finish(c);
        }
        break;
    case os::NetResult::TimedOut:
        break; // nothing there after all
    default:
        Finish(c); // the connection broke: the host is not told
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
    // Broken: there is nobody left to answer.
    if (c.phase == Connection::WithHost) {
        std::lock_guard lock(mu_);
        const auto it = handed_.find(c.id);
        if (it != handed_.end() && it->second.state == Handed::Waiting)
            it->second.state = Handed::Ended;
    }
    Finish(c);
}

void CServerMode::OnWritable(Connection& c) {
    if (c.phase == Connection::Sending) TrySend(c);
}

void CServerMode::OnDeadline(Connection& c) {
    switch (c.phase) {
    case Connection::Receiving:
        // A frame still incomplete goes as it is (the host's frame check
        // refuses it); without a byte, the host is not told.
        if (c.count > 0) {
            HandToHost(c);
        } else {
            Bump(kEmpty);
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
            Bump(kTimedOut);
            BeginClose(c);
        }
        break;
    }
    case Connection::Sending:
        Finish(c); // the terminal does not take its answer: given up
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
        Finish(c); // out of memory: the connection ends at once
        return;
    }
    {
        std::lock_guard lock(mu_);
        Handed& h = handed_[c.id];
        std::memcpy(h.peer, c.peer, sizeof h.peer);
    }
    c.block = block;
    c.phase = Connection::WithHost;
    c.deadline = After(Clock::now(), static_cast<int>(c.waitMs));
    if (!os::PostMessage(hostWnd_, WM_HOST_DATA, c.count, reinterpret_cast<intptr_t>(block))) {
        net::UnregisterBlock(block, c.id);
        c.block = nullptr;
        os::LocalFree(block);
        Finish(c);
        return;
    }
    Bump(kHanded);
    if (postedHook_) postedHook_(block);
}

void CServerMode::TakeAnswer(Connection& c, std::vector<uint8_t> answer) {
    if (c.phase != Connection::WithHost) return;
    if (answer.empty()) {
        BeginClose(c); // the host ends the connection without an answer
        return;
    }
    c.answer = std::move(answer);
    c.sent = 0;
    c.phase = Connection::Sending;
    c.deadline = After(Clock::now(), kSendLimitMs);
    TrySend(c);
}

void CServerMode::TrySend(Connection& c) {
    size_t sent = 0;
    const os::NetResult r = os::SocketSend(c.socket, c.answer.data() + c.sent,
                                           c.answer.size() - c.sent, 0, nullptr, sent);
    c.sent += sent;
    if (r == os::NetResult::Ok) {
        Bump(kAnswered);
        BeginClose(c);
    } else if (r != os::NetResult::TimedOut) {
        Finish(c); // the terminal has gone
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
    c.deadline = After(Clock::now(), kCloseGraceMs);
}

void CServerMode::Finish(Connection& c) {
    if (c.block != nullptr) net::UnregisterBlock(c.block, c.id);
    c.block = nullptr;
    {
        std::lock_guard lock(mu_);
        handed_.erase(c.id);
    }
    os::SocketDrain(c.socket);
    os::SocketClose(c.socket);
    c.socket = os::kInvalidSocket;
    c.phase = Connection::Done;
}

CServerMode& ServerModeOf(CDatagram& session) {
    return session.PartOf<CServerMode>(PartId::Server,
                                       [&] { return std::make_unique<CServerMode>(session); });
}

CServerMode* ServerModeIf(CDatagram& session) {
    return session.GetPart<CServerMode>(PartId::Server);
}

} // namespace velk
