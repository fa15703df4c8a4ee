// Exports of server mode: StartServerListen, StopServerListen, SendRealTimeResponse.
#include "network/server_mode.h"
#include "os/last_error.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

#include <string>

using namespace velk;

namespace {
// The fixed pauses after a successful start, after a stop and after a failed thread start. Start
// and stop skip their pause when the session's NoFixedPauses() is true.
constexpr int kStartPauseMs = 3000;
constexpr int kStopPauseMs = 2000;
constexpr int kStartFailPauseMs = 2000;
} // namespace

namespace velk {

// The server mode is created on first use and kept in the session, so later start, stop and answer
// calls reuse the same object.
CServerMode& ServerModeOf(CDatagram& session) {
    if (session.m_pServer == nullptr) session.m_pServer = new CServerMode(session);
    return *session.m_pServer;
}

} // namespace velk

extern "C" {

// The first argument is ignored. The result is 1 when the server is running, including when it was
// already running, and 0 otherwise.
int32_t StartServerListen(int32_t, int32_t port) {
    CDatagram* caller = SessionOfCaller();
    if (caller == nullptr) return 0;
    CDatagram& session = *caller;
    // A serial-mode session has no network: its socket cannot be made.
    if (session.m_nMode == 0) {
        os::SetLastErrorText("the session is in serial mode; server mode needs a network session");
        os::MessageBox("Open Socket Fails", "Velk100");
        return 0;
    }
    // Only the low 16 bits of port are used: 70000 & 0xFFFF gives 4464.
    const std::string where = "port " + std::to_string(port & 0xFFFF);
    switch (ServerModeOf(session).Start(static_cast<uint16_t>(port & 0xFFFF))) {
    case CServerMode::StartResult::Running:
        if (!session.NoFixedPauses()) os::Sleep(kStartPauseMs);
        return 1;
    case CServerMode::StartResult::NoSocket:
        os::SetLastErrorText(where, "cannot create a socket");
        os::MessageBox("Open Socket Fails", "Velk100");
        return 0;
    // This failure sets the error text but shows no message box, unlike NoSocket.
    case CServerMode::StartResult::NotListening:
        os::SetLastErrorText(where, "cannot listen (the port is in use or not allowed)");
        return 0;
    case CServerMode::StartResult::NoThread:
        os::SetLastErrorText(where, "cannot start the accept thread");
        os::Sleep(kStartFailPauseMs);
        return 0;
    }
    // Reached only if Start returns a value outside the four cases above.
    return 0;
}

void StopServerListen(void) {
    CDatagram* session = SessionOfCaller();
    if (session == nullptr) return;
    // The stop pause is still taken when no server mode was ever created.
    if (session->m_pServer != nullptr) session->m_pServer->Stop();
    if (!session->NoFixedPauses()) os::Sleep(kStopPauseMs);
}

int32_t SendRealTimeResponse(const uint8_t* data, int32_t length) {
    CDatagram* session = SessionOfCaller();
    if (session == nullptr) return 0;
    // A null, negative or oversized answer returns 0 and is not stored. A length of 0 is stored as
    // an empty answer, and Serve then sends nothing to the terminal.
    if (data == nullptr || length < 0 || static_cast<uint32_t>(length) > FrameBuffer::kCapacity)
        return 0;
    // Storing the answer wakes the connection that is waiting for the host's reply.
    ServerModeOf(*session).StoreAnswer(data, static_cast<uint32_t>(length));
    return length;
}

} // extern "C"
