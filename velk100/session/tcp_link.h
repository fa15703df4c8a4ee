// The TCP client connection of a network-mode session: one request out, one
// reply in. Socket work goes through the OS layer's socket wrapper; every
// wait is bounded by the wait time as it stood when the connection was made.
//
// Keeping requests and replies in step: the reply to a request is the first
// frame from the request's terminal address that arrives after it was sent;
// bytes before the lead bytes and frames from other addresses are skipped. An
// exchange that ends without its whole reply (no reply within the wait, a
// reply cut short or longer than the buffer, a reply for another command, a
// failed send) leaves the connection out of step: that reply may still come.
// The next exchange then closes the connection and makes it anew to the same
// terminal before it sends, so a reply sent for an earlier request can never
// be taken for a later one's.
//
// What the terminal sends outside a reply is discarded before each request
// (the default session), or assembled into frames and handed to the sink
// (sessions driven on their caller's thread), none lost. With a sink, a frame
// the terminal sends on its own (0x03, 0x19, 0x34-0x36) that comes while an
// exchange waits goes to the sink too, in stream order, and the wait goes on
// for the reply. Without one (the default session) the first frame from the
// request's address is the reply whatever its command, so such a frame ahead
// of the reply is taken for it and the reply checks give 4.
//
// The sink is the host's code: it may close the connection or make it anew.
// Then the link stops reading at once (no byte of the old connection is
// handed on) and the exchange gives VELK_NOT_WRITTEN, or Poll -1, with the
// reason saying the host did it.
#pragma once

#include "os/socket.h"
#include "session/link.h"

#include <cstdint>
#include <memory>

namespace velk {

namespace proto {
class FrameAssembler;
}

class TcpLink final : public Link {
  public:
    // sink: nullptr for the default session (bytes outside replies are
    // discarded); else where frames outside replies go. Starts the socket
    // library; a failure leaves the link unable to make a socket.
    explicit TcpLink(const FrameSink* sink);
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // ConnectTcpTerminal: any connection held is closed first. 1 connected
    // within waitMs (the wait every later exchange uses); 0 with the reason
    // set. A socket that could not connect stays held until Disconnect, and
    // exchanges then fail to send on it.
    int32_t Connect(const char* ip, int32_t port, uint32_t waitMs);
    // DisConnectTcpTerminal: closes the connection (if any) and forgets the
    // peer; pause: then waits a fixed 10 ms (the default session's own).
    void Disconnect(bool pause);

    // The request may be any bytes (SendDataToTcpTerminal); a request that is
    // a frame takes only its own terminal's reply to its own command. The
    // wait is the connection's own, fixed when it was made; waitMs is unused.
    int32_t Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                     FrameBuffer& reply) override;
    int32_t Poll(int timeoutMs) override;
    int Fd() const override;
    TcpLink* Tcp() override { return this; }

    // True when the next exchange makes the connection anew first.
    bool OutOfStep() const { return outOfStep_; }
    // The wait fixed when the connection was made (0 before any).
    uint32_t WaitTime() const { return waitMs_; }
    // The client connection; os::kInvalidSocket when there is none.
    os::Socket Socket() const { return socket_; }

  private:
    bool Reconnect();
    // Takes everything waiting on the connection: to the sink, or discarded.
    // False when the sink closed the connection or made it anew meanwhile.
    bool Drain();
    // Hands the frames the bytes complete to the sink; false (and the rest
    // of the bytes dropped) once the sink closed or remade the connection.
    bool Feed(const uint8_t* bytes, size_t count);
    void SetChangedByHost(const char* during) const;

    const FrameSink* sink_;
    std::unique_ptr<proto::FrameAssembler> frames_; // sessions with a sink
    int32_t delivered_ = 0;
    bool socketsStarted_ = false;
    os::Socket socket_ = os::kInvalidSocket;
    uint64_t generation_ = 0; // counts every close and new connection
    uint32_t waitMs_ = 0;
    // The terminal the connection was made to, for making it anew.
    bool peer_ = false;
    uint32_t address_ = 0; // network byte order
    uint16_t port_ = 0;
    bool outOfStep_ = false;
};

} // namespace velk
