/*
 * Runs one terminal command. SendRequest frames the payload in a stack buffer of kMaxRequestFrame
 * bytes and hands it to the serial exchange or to the one the mode chooses. The runner then passes
 * the exchange's success to the session's reply check, which sets the result code. A refused
 * command returns VELK_NOT_WRITTEN before any frame is built.
 */
#include "commands/command.h"

#include "frames/frame.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>

namespace velk::proto {

bool SendRequest(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                 const uint8_t* payload, size_t payloadSize) {
    uint8_t frame[kMaxRequestFrame];
    const size_t size = BuildFrame(frame, sizeof frame, address, command, payload, payloadSize);
    // A zero size means BuildFrame could not frame the payload, so nothing is sent and the session
    // records VELK_NOT_WRITTEN.
    if (size == 0) {
        session.SetResult(VELK_NOT_WRITTEN);
        return false;
    }
    const auto n = static_cast<int32_t>(size);
    return transport == Transport::Serial ? session.SendAndWait(frame, n)
                                          : session.Exchange(frame, n);
}

int32_t RunStatusCommand(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                         const uint8_t* payload, size_t payloadSize) {
    if (session.RefuseCommand()) return VELK_NOT_WRITTEN;
    const bool ok = SendRequest(session, transport, address, command, payload, payloadSize);
    return session.CheckStatusReply(ok, command);
}

int32_t RunDataCommand(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                       const uint8_t* payload, size_t payloadSize, uint8_t* out, size_t outSize) {
    if (session.RefuseCommand()) return VELK_NOT_WRITTEN;
    const bool ok = SendRequest(session, transport, address, command, payload, payloadSize);
    const int32_t r = session.CheckDataReply(ok, command, static_cast<uint32_t>(outSize));
    // out is written only after the reply check passes, and only from the session's reply bytes at
    // the payload offset.
    if (r == VELK_OK && outSize > 0)
        std::memcpy(out, session.Reply().bytes + kPayloadOffset, outSize);
    return r;
}

} // namespace velk::proto
