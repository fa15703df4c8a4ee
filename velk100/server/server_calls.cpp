// The server-mode exports' work, on the session they have been given.
#include "server/server_calls.h"

#include "os/last_error.h"
#include "server/message_registry.h"
#include "server/server_mode.h"
#include "session/datagram.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace velk {

namespace {

// These are the pauses after a successful start, after a stop, and after a failed thread start.
// The first two are skipped when the session has NoFixedPauses; the last never is.
constexpr int kStartPauseMs = 3000;
constexpr int kStopPauseMs = 2000;
constexpr int kStartFailPauseMs = 2000;

// The answer checks every form shares; true when data and length may be stored.
bool AnswerArgumentsOk(const uint8_t* data, int32_t length) {
    // The negative check comes first, so the cast to uint32_t only ever sees 0 or more; a length
    // of 0 passes.
    if (data == nullptr || length < 0 || static_cast<uint32_t>(length) > FrameBuffer::kCapacity) {
        os::SetLastErrorText("answer", "no data, a negative length or more than 3000 bytes");
        return false;
    }
    return true;
}

// Hands the answer to connection id's message; length when stored, else 0
// with the reason.
int32_t AnswerConnection(CDatagram& session, net::ConnectionId id, const uint8_t* data,
                         int32_t length) {
    // A session with no server-mode part is reported the same way as an ended connection.
    CServerMode* server = ServerModeIf(session);
    const CServerMode::AnswerResult r =
        server == nullptr ? CServerMode::AnswerResult::Gone
                          : server->Answer(id, data, static_cast<uint32_t>(length));
    switch (r) {
    case CServerMode::AnswerResult::Stored:
        return length;
    case CServerMode::AnswerResult::NoMessage:
        os::SetLastErrorText("answer", "no server-mode message named");
        break;
    case CServerMode::AnswerResult::Gone:
        os::SetLastErrorText("answer", "the connection of that message has ended");
        break;
    case CServerMode::AnswerResult::AnsweredAlready:
        os::SetLastErrorText("answer", "that message has been answered already");
        break;
    case CServerMode::AnswerResult::NotWaiting:
        os::SetLastErrorText("answer", "the terminal of that message no longer waits (the wait"
                                       " time passed, it went away, or server mode is stopping)");
        break;
    }
    return 0;
}

} // namespace

int32_t ServerStart(CDatagram& session, int32_t port) {
    // A serial-mode session has no network: its socket cannot be made.
    if (!session.Networked()) {
        os::SetLastErrorText("the session is in serial mode; server mode needs a network session");
        os::MessageBox("Open Socket Fails", "Velk100");
        return 0;
    }
    // Only the low 16 bits are used, so 70000 listens on port 4464, and the error texts name that
    // same port.
    const std::string where = "port " + std::to_string(port & 0xFFFF);
    const uint32_t most = session.Settings().Number(Setting::ServerMaxConnections);
    switch (ServerModeOf(session).Start(static_cast<uint16_t>(port & 0xFFFF), most)) {
    case CServerMode::StartResult::Running:
        if (!session.NoFixedPauses()) os::Sleep(kStartPauseMs);
        return 1;
    case CServerMode::StartResult::NoSocket:
        os::SetLastErrorText(where, "cannot create a socket");
        os::MessageBox("Open Socket Fails", "Velk100");
        return 0;
    case CServerMode::StartResult::NotListening:
        os::SetLastErrorText(where, "cannot listen (the port is in use or not allowed)");
        return 0;
    case CServerMode::StartResult::NoThread:
        os::SetLastErrorText(where, "cannot start the accept thread");
        os::Sleep(kStartFailPauseMs);
        return 0;
    }
    // Reached only for a result other than the four handled above.
    return 0;
}

void ServerStop(CDatagram& session) {
    if (CServerMode* server = ServerModeIf(session)) server->Stop();
    // The pause happens even when server mode was not running.
    if (!session.NoFixedPauses()) os::Sleep(kStopPauseMs);
}

int32_t ServerAnswerLastRead(CDatagram& session, const uint8_t* data, int32_t length) {
    if (!AnswerArgumentsOk(data, length)) return 0;
    // The note is taken before the answer is tried, so even a failed answer (already answered, or
    // connection gone) leaves this thread with no note.
    const net::ConnectionId id = net::TakeLastRead();
    if (id == 0) {
        os::SetLastErrorText("answer", "this thread has read no server-mode message since its"
                                       " last answer (read the WM_HOST_DATA block with"
                                       " GetRealTimeRecord or GetData, or use VelkAnswerMessage)");
        return 0;
    }
    return AnswerConnection(session, id, data, length);
}

int32_t ServerAnswerBlock(CDatagram& session, const uint8_t* block, const uint8_t* data,
                          int32_t length) {
    if (!AnswerArgumentsOk(data, length)) return 0;
    const net::ConnectionId id = net::BlockConnection(block);
    if (id == 0) {
        os::SetLastErrorText("answer", "not the block of a server-mode message whose connection"
                                       " lives (it has ended, or the block was never one)");
        return 0;
    }
    // Only this thread's note is touched, and only when it names the same connection; a note for
    // another message stays for a later ServerAnswerLastRead.
    if (net::LastRead() == id) net::TakeLastRead(); // answered: the read answers nothing more
    return AnswerConnection(session, id, data, length);
}

int32_t ServerMessagePeer(CDatagram& session, const uint8_t* block, char* text, int32_t size) {
    if (size < 0 || (text == nullptr && size > 0)) {
        os::SetLastErrorText("peer", "a NULL text with a size above 0, or a negative size");
        return 0;
    }
    // The text is cleared first, so every failure below leaves it empty.
    if (size > 0) text[0] = '\0';
    char peer[24] = {};
    const net::ConnectionId id = net::BlockConnection(block);
    CServerMode* server = ServerModeIf(session);
    // An empty peer text also counts as no message.
    if (id == 0 || server == nullptr || !server->PeerText(id, peer, sizeof peer) || !*peer) {
        os::SetLastErrorText("peer", "not the block of a server-mode message whose connection"
                                     " lives");
        return 0;
    }
    if (size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", peer);
    return static_cast<int32_t>(std::strlen(peer));
}

int32_t ServerCount(CDatagram& session, int32_t which) {
    if (which < 0 || which >= CServerMode::kCountKinds) {
        os::SetLastErrorText("count", "no such count");
        return -1;
    }
    const CServerMode* server = ServerModeIf(session);
    const uint64_t n =
        server == nullptr ? 0 : server->CountOf(static_cast<CServerMode::Count>(which));
    // Counts are 64-bit, so anything above INT32_MAX is reported as INT32_MAX. The result
    // therefore never turns negative, which keeps -1 meaning no such count.
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

} // namespace velk
