// A session's line: the one thing that carries its requests and replies.
// Every transport is a Link, and a session holds exactly one, chosen when it
// opens: the serial port driven by the port engine and the session window
// (the default session, serial mode), the serial line driven on the caller's
// thread (handle sessions, serial mode) or the TCP client connection
// (network mode). A command only ever calls Exchange; what a transport
// offers beyond that (opening a port, connecting) is reached through
// Serial() or Tcp(), which are nullptr for the other transport.
//
// Guarantees every Link gives:
// - Exchange never blocks longer than the wait it is given (plus the
//   transport's own bounded grace) and never writes past the FrameBuffer.
// - The reply is the first frame from the request's terminal address that
//   came after the request was sent; a frame the terminal sends on its own
//   (0x03, 0x19, 0x34-0x36) is never a reply, and on a link with a sink it
//   goes to the sink, in order, while the wait goes on. The one exception is
//   the default session's TCP connection, which has no sink: there the first
//   frame from the address is the reply whatever its command (tcp_link.h).
// - A result other than VELK_OK leaves its reason in the calling thread's
//   last-error text (Linux), except where the transport has none to give.
#pragma once

#include "frames/commands.h"
#include "frames/frame.h"

#include <cstddef>
#include <cstdint>

namespace velk {

// A received frame as an exchange leaves it: a byte count and up to 3000 bytes.
struct FrameBuffer {
    static constexpr uint32_t kCapacity = 3000;
    uint32_t count = 0;
    uint8_t bytes[kCapacity] = {};
};

// Where a session driven on its caller's thread hands every frame that is not
// a command's reply: frames the terminal sends on its own, late replies,
// frames from other terminals on the line.
struct FrameSink {
    void (*deliver)(void* context, const uint8_t* frame, size_t size) = nullptr;
    void* context = nullptr;
};

// The reply wait: a wait of 0 or above kMaxWaitMs means kDefaultWaitMs.
constexpr uint32_t kDefaultWaitMs = 5000;
constexpr uint32_t kMaxWaitMs = 10000;
constexpr uint32_t SettledWait(uint32_t ms) {
    return ms == 0 || ms > kMaxWaitMs ? kDefaultWaitMs : ms;
}

// The session options' numbers (the public header's VELK_OPTION_*).
constexpr int32_t kOptionReplyAssembly = 1;
constexpr int32_t kOptionFrameEndDelivery = 2;
constexpr int32_t kOptionNoFixedPauses = 3;

// Frames a terminal sends on its own (0x03, 0x19, 0x34-0x36): they go to the
// host and are never a command's reply.
inline bool IsHostFrame(const uint8_t* frame, size_t size) {
    return size > proto::kCommandOffset && proto::IsTerminalInitiated(frame[proto::kCommandOffset]);
}

// The terminal a request is for, so that only its answer ends the wait: a
// request too short to carry an address takes the first frame that comes.
struct AwaitedTerminal {
    bool addressed = false;
    uint16_t address = 0;

    static AwaitedTerminal Of(const uint8_t* request, size_t size) {
        AwaitedTerminal t;
        t.addressed = size >= proto::kLengthOffset;
        if (t.addressed) t.address = proto::ReadLe16(request + proto::kAddressOffset);
        return t;
    }
    // True when a frame of that size is from this terminal (a frame too short
    // to carry an address is taken as the terminal's).
    bool Sent(const uint8_t* frame, size_t size) const {
        return !addressed || size < proto::kLengthOffset ||
               proto::ReadLe16(frame + proto::kAddressOffset) == address;
    }
};

// Sets the reason a serial wait ended without a reply: nothing came within
// waitMs, or (unposted) a whole reply went by to a host that never posted it
// back. Linux only; nothing on Windows.
void SetNoReplyReason(const AwaitedTerminal& terminal, bool unposted, uint32_t waitMs);

class SerialLine;
class TcpLink;

class Link {
  public:
    virtual ~Link() = default;

    // Sends `size` bytes of `request` and waits up to waitMs for the reply.
    // VELK_OK with the reply in `reply` (a reply longer than the buffer keeps
    // its first bytes); otherwise VELK_NOT_WRITTEN (nothing could be sent, the
    // line failed during the wait, or the sink stopped the line or made it
    // anew), VELK_NO_REPLY or VELK_OTHER_REPLY, with `reply` holding what
    // came, if anything.
    virtual int32_t Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                             FrameBuffer& reply) = 0;

    // Sessions driven on their caller's thread: reads what the line holds,
    // waiting up to timeoutMs (0: no wait) for the first bytes, and hands
    // each whole frame to the sink. The number of frames handed on; -1 with
    // the reason set when there is no line, it failed, or the sink stopped it
    // or made it anew. Other links: -1.
    virtual int32_t Poll(int timeoutMs) = 0;
    // The descriptor that becomes readable when bytes wait; -1 when none.
    virtual int Fd() const = 0;

    // The transport's own calls; nullptr on the other transport.
    virtual SerialLine* Serial() { return nullptr; }
    virtual TcpLink* Tcp() { return nullptr; }
};

// What both serial links add: the port, raw writes, the serial options.
class SerialLine : public Link {
  public:
    // StartComm: opens the port by name and sets the line up from a settings
    // text ("115200,n,8,0"). 1 when open; 0 with the reason set.
    virtual int32_t Open(const char* port, const char* settings) = 0;
    // StopComm: 1 when a port was open and is closed, else 0.
    virtual int32_t Close() = 0;
    // WriteCommData: the bytes as they are, no reply awaited. 1 when taken.
    virtual int32_t Write(const uint8_t* data, int32_t count, uint32_t waitMs) = 0;
    // The port engine's quiet time before received bytes are handed on.
    virtual void SetReadInterval(uint32_t ms) = 0;
    // Reply assembly and frame-end delivery (the session option numbers);
    // SetOption 1 when set, 0 for another option; GetOption 0 or 1, -1 for
    // another option.
    virtual int32_t SetOption(int32_t option, bool on) = 0;
    virtual int32_t GetOption(int32_t option) const = 0;
    // The fixed pauses of the port's start and stop, skipped when on.
    virtual void SetNoFixedPauses(bool on) = 0;

    SerialLine* Serial() override { return this; }
};

} // namespace velk
