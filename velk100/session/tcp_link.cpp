// The TCP client connection and its exchange (see tcp_link.h).
#include "session/tcp_link.h"

#include "frames/frame.h"
#include "frames/frame_assembler.h"
#include "frames/tcp_reply.h"
#include "os/last_error.h"
#include "velk100.h"

#include <chrono>
#include <cstring>
#include <string>

namespace velk {

namespace {

constexpr int kRecvBufferBytes = static_cast<int>(FrameBuffer::kCapacity);
constexpr int kDisconnectPauseMs = 10;
constexpr size_t kChunkBytes = 4096; // read at once when draining

std::string Peer(uint32_t addressNetworkOrder, uint16_t port) {
    const auto* a = reinterpret_cast<const uint8_t*>(&addressNetworkOrder);
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]) + ":" + std::to_string(port);
}

const char* ConnectFailure(os::NetResult r) {
    return r == os::NetResult::Refused    ? "connection refused"
           : r == os::NetResult::TimedOut ? "connection timed out"
                                          : "cannot connect";
}

// The settings every client connection gets once it stands.
void ApplySettings(os::Socket s, uint32_t wait) {
    os::SocketSetTimeouts(s, wait, wait);
    os::SocketSetRecvBuffer(s, kRecvBufferBytes);
    os::SocketSetLinger(s, true, 0); // lingering on, with the socket's own time (0)
    os::SocketSetBlocking(s, true);
}

} // namespace

TcpLink::TcpLink(const FrameSink* sink) : sink_(sink) {
    socketsStarted_ = os::SocketsStartup(); // a failure leaves the link deaf
    if (sink_ != nullptr) frames_ = std::make_unique<proto::FrameAssembler>(proto::kMaxFrameSize);
}

TcpLink::~TcpLink() {
    // The connection goes with the link, so no descriptor outlives it.
    if (socket_ != os::kInvalidSocket) os::SocketClose(socket_);
    if (socketsStarted_) os::SocketsCleanup();
}

int32_t TcpLink::Connect(const char* ip, int32_t port, uint32_t waitMs) {
    // A connection still held is closed first, so it cannot leak.
    if (socket_ != os::kInvalidSocket) os::SocketClose(socket_);
    ++generation_;
    peer_ = false;
    outOfStep_ = false;
    socket_ = os::TcpSocket();
    if (socket_ == os::kInvalidSocket) {
        os::SetLastErrorText("cannot create a socket");
        return 0;
    }
    uint32_t address = 0;
    if (!os::ParseIpv4(ip, address)) {
        os::SetLastErrorText(ip ? ip : "(no address)", "not a dotted IPv4 address");
        return 0;
    }
    const auto tcpPort = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFF);
    // The connect is bounded by the wait time, not by the system's long default.
    const os::NetResult connected =
        os::TcpConnect(socket_, address, tcpPort, static_cast<int>(waitMs));
    if (connected != os::NetResult::Ok) {
        os::SetLastErrorText(Peer(address, tcpPort), ConnectFailure(connected));
        return 0;
    }
    waitMs_ = waitMs;
    ApplySettings(socket_, waitMs);
    peer_ = true;
    address_ = address;
    port_ = tcpPort;
    // Bytes of an earlier connection never complete a frame of this one.
    if (frames_) frames_->Reset();
    return 1;
}

bool TcpLink::Reconnect() {
    if (socket_ != os::kInvalidSocket) os::SocketClose(socket_);
    ++generation_;
    socket_ = os::kInvalidSocket;
    const os::Socket s = os::TcpSocket();
    if (s == os::kInvalidSocket) {
        os::SetLastErrorText("connecting anew after a lost reply: cannot create a socket");
        return false;
    }
    const uint32_t wait = SettledWait(waitMs_);
    const os::NetResult connected = os::TcpConnect(s, address_, port_, static_cast<int>(wait));
    if (connected != os::NetResult::Ok) {
        os::SocketClose(s);
        os::SetLastErrorText(Peer(address_, port_), std::string("connecting anew after a lost "
                                                                "reply: ") +
                                                        ConnectFailure(connected));
        return false;
    }
    ApplySettings(s, wait);
    socket_ = s;
    outOfStep_ = false;
    if (frames_) frames_->Reset();
    return true;
}

void TcpLink::Disconnect(bool pause) {
    peer_ = false;
    outOfStep_ = false;
    if (socket_ == os::kInvalidSocket) return;
    ++generation_;
    os::SocketClose(socket_);
    if (pause) os::Sleep(kDisconnectPauseMs);
    socket_ = os::kInvalidSocket;
}

bool TcpLink::Feed(const uint8_t* bytes, size_t count) {
    if (!frames_) return true;
    // One byte at a time, so that once the host's frame handler closed the
    // connection or made it anew, no byte of the old one is taken.
    const uint64_t generation = generation_;
    for (size_t i = 0; i < count && generation_ == generation; ++i)
        frames_->Feed(bytes + i, 1, [this](const uint8_t* frame, size_t size) {
            ++delivered_;
            if (sink_->deliver != nullptr) sink_->deliver(sink_->context, frame, size);
        });
    return generation_ == generation;
}

bool TcpLink::Drain() {
    if (socket_ == os::kInvalidSocket) return true;
    if (!frames_) {
        os::SocketDrain(socket_);
        return true;
    }
    uint8_t chunk[kChunkBytes];
    for (;;) {
        size_t n = 0;
        if (os::SocketRecv(socket_, chunk, sizeof chunk, 0, nullptr, n) != os::NetResult::Ok ||
            n == 0)
            return true;
        if (!Feed(chunk, n)) return false;
    }
}

// The host's frame handler changed the connection while this link was
// handing it frames: say what it did.
void TcpLink::SetChangedByHost(const char* during) const {
    os::SetLastErrorText(socket_ == os::kInvalidSocket
                             ? std::string("the connection was closed by the host "
                                           "(DisConnectTcpTerminal from the frame handler) ") +
                                   during
                             : std::string("the connection was made anew by the host "
                                           "(ConnectTcpTerminal from the frame handler) ") +
                                   during);
}

int32_t TcpLink::Exchange(const uint8_t* request, int32_t size, uint32_t, FrameBuffer& reply) {
    if (size < 0 || (request == nullptr && size > 0)) return VELK_NOT_WRITTEN;
    // Out of step: a reply to an earlier request may still be on its way.
    // Only a new connection is sure to carry none.
    if (peer_ && outOfStep_ && !Reconnect()) return VELK_NOT_WRITTEN;
    if (socket_ == os::kInvalidSocket) { // no connection
        os::SetLastErrorText("no connection (ConnectTcpTerminal)");
        return VELK_NO_REPLY;
    }
    // Whatever the terminal sent on its own is gone before the request goes out.
    if (!Drain()) {
        SetChangedByHost("before the request was sent");
        return VELK_NOT_WRITTEN;
    }

    const int wait = static_cast<int>(SettledWait(waitMs_));
    size_t sent = 0;
    const auto size_ = static_cast<size_t>(size);
    if (os::SocketSend(socket_, request, size_, wait, nullptr, sent) != os::NetResult::Ok ||
        sent != size_) {
        outOfStep_ = true; // a part of the request may have gone out
        os::SetLastErrorText(Peer(address_, port_), "the request could not be sent whole");
        return VELK_NOT_WRITTEN;
    }

    // The reply: read off the stream no further than its end, so bytes behind
    // it stay on the connection for the next drain. With a sink, frames the
    // terminal sends on its own go to it as they come, and the wait goes on.
    net::ReplyFor awaited = net::RequestAddress(request, size_);
    awaited.handOn = frames_ != nullptr;
    reply = FrameBuffer{};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
    const auto msLeft = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
            .count();
    };
    uint8_t* const buf = reply.bytes;
    constexpr size_t kCap = FrameBuffer::kCapacity;
    size_t got = 0;
    size_t passing = 0; // bytes of a frame being handed on that are still to come
    bool whole = false;
    bool final = false;                      // the wait is over: what is in is all there is
    os::NetResult ended = os::NetResult::Ok; // how the last receive of the reply ended
    for (;;) {
        if (passing > 0) {
            // The rest of a frame too long for the buffer, straight to the
            // sink; the buffer holds nothing now.
            size_t n = 0;
            const auto left = msLeft();
            if (left <= 0 ||
                os::SocketRecv(socket_, buf, passing < kCap ? passing : kCap,
                               static_cast<int>(left), nullptr, n) != os::NetResult::Ok) {
                final = true;
                passing = 0;
                continue;
            }
            passing -= n;
            if (!Feed(buf, n)) {
                reply = FrameBuffer{};
                SetChangedByHost("during the command");
                return VELK_NOT_WRITTEN;
            }
            continue;
        }
        const net::ReplyScan scan = net::ScanReply(buf, got, kCap, awaited, final);
        if (scan.step == net::ReplyScan::Complete || scan.step == net::ReplyScan::Oversize) {
            got = scan.want;
            whole = scan.step == net::ReplyScan::Complete;
            break;
        }
        if (scan.step == net::ReplyScan::Skip || scan.step == net::ReplyScan::Pass) {
            const bool same = Feed(buf, scan.skip);
            std::memmove(buf, buf + scan.skip, got - scan.skip);
            got -= scan.skip;
            if (!same) {
                reply = FrameBuffer{};
                SetChangedByHost("during the command");
                return VELK_NOT_WRITTEN;
            }
            if (scan.step == net::ReplyScan::Pass) passing = scan.want - scan.skip;
            continue;
        }
        if (final) break; // a reply cut short, or nothing: the reply is what came
        const auto left = msLeft();
        size_t n = 0;
        ended = left <= 0 ? os::NetResult::TimedOut
                          : os::SocketRecv(socket_, buf + got, scan.want - got,
                                           static_cast<int>(left), nullptr, n);
        if (ended != os::NetResult::Ok) {
            final = true; // silence, close or error
            continue;
        }
        got += n;
    }
    // Bytes moved down while skipping leave copies behind the reply: the
    // buffer holds the reply and zeros only.
    std::memset(buf + got, 0, kCap - got);
    // Only a whole reply to this very request leaves the connection in step;
    // another command's reply, when this request was a frame, means this
    // request's may still come.
    outOfStep_ = !whole || (awaited.addressed &&
                            buf[proto::kCommandOffset] != request[proto::kCommandOffset]);
    if (got == 0) {
        // The result stays 4 over TCP; the reason says what happened.
        const std::string terminal =
            awaited.addressed ? " from terminal " + std::to_string(awaited.address) : "";
        const std::string how =
            ended == os::NetResult::Closed   ? ": the terminal closed the connection"
            : ended == os::NetResult::Failed ? ": the connection failed (reset)"
                                             : " within " + std::to_string(wait) + " ms";
        os::SetLastErrorText("no reply" + terminal + " at " + Peer(address_, port_) + how);
        return VELK_OTHER_REPLY;
    }
    reply.count = static_cast<uint32_t>(got);
    return VELK_OK;
}

int32_t TcpLink::Poll(int timeoutMs) {
    if (socket_ == os::kInvalidSocket) {
        os::SetLastErrorText("no connection (ConnectTcpTerminal)");
        return -1;
    }
    if (!frames_) return -1;
    delivered_ = 0;
    uint8_t chunk[kChunkBytes];
    size_t n = 0;
    const os::NetResult r = os::SocketRecv(socket_, chunk, sizeof chunk, timeoutMs, nullptr, n);
    if (r == os::NetResult::Ok) {
        if (!Feed(chunk, n) || !Drain()) {
            SetChangedByHost("while polling");
            return -1;
        }
    } else if (r != os::NetResult::TimedOut) {
        // The next exchange makes the connection anew.
        outOfStep_ = true;
        os::SetLastErrorText("the terminal closed the connection");
        return -1;
    }
    return delivered_;
}

int TcpLink::Fd() const {
    return socket_ == os::kInvalidSocket ? -1 : static_cast<int>(socket_);
}

} // namespace velk
