// The client connection of a network-mode session and its exchange: one
// request out, one reply in, straight into m_RecvBuf. Socket work goes through
// the OS layer's socket wrapper; every wait is bounded by the session's wait
// time as it stood when the connection was made.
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
#include "network/tcp_reply.h"
#include "os/last_error.h"
#include "protocol/frame.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>
#include <cstring>
#include <string>

namespace velk {

namespace {

constexpr int kRecvBufferBytes = static_cast<int>(FrameBuffer::kCapacity);
constexpr int kDisconnectPauseMs = 10;

uint32_t SettledWait(uint32_t ms) {
    return ms == 0 || ms > CDatagram::kMaxWaitMs ? CDatagram::kDefaultWaitMs : ms;
}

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

int32_t CDatagram::ConnectTcpTerminal(const char* ip, int32_t port) {
    // A connection still held is closed first, so it cannot leak.
    if (m_hSocket != os::kInvalidSocket) os::SocketClose(m_hSocket);
    m_hSocket = os::kInvalidSocket;
    m_bTcpPeer = false;
    m_bTcpOutOfStep = false;
    // A serial-mode session has not started the socket library: no socket can be made.
    m_hSocket = m_nMode != 0 ? os::TcpSocket() : os::kInvalidSocket;
    if (m_hSocket == os::kInvalidSocket) {
        os::SetLastErrorText(m_nMode != 0 ? "cannot create a socket"
                                          : "the session is in serial mode; TCP needs mode 1");
        return 0;
    }

    // A socket that cannot connect stays held until DisConnectTcpTerminal;
    // commands then fail to send on it.
    uint32_t address = 0;
    if (!os::ParseIpv4(ip, address)) {
        os::SetLastErrorText(ip ? ip : "(no address)", "not a dotted IPv4 address");
        return 0;
    }
    const uint32_t wait = SettledWait(m_nWaitTime);
    const auto tcpPort = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFF);
    // The connect is bounded by the wait time, not by the system's long default.
    const os::NetResult connected =
        os::TcpConnect(m_hSocket, address, tcpPort, static_cast<int>(wait));
    if (connected != os::NetResult::Ok) {
        os::SetLastErrorText(Peer(address, tcpPort), ConnectFailure(connected));
        return 0;
    }

    m_nWaitTime = wait;
    m_nTcpWaitTime = wait;
    ApplySettings(m_hSocket, wait);
    m_bTcpPeer = true;
    m_nTcpAddress = address;
    m_nTcpPort = tcpPort;
    return 1;
}

bool CDatagram::ReconnectTcp() {
    if (m_hSocket != os::kInvalidSocket) os::SocketClose(m_hSocket);
    m_hSocket = os::kInvalidSocket;
    const os::Socket s = os::TcpSocket();
    if (s == os::kInvalidSocket) {
        os::SetLastErrorText("connecting anew after a lost reply: cannot create a socket");
        return false;
    }
    const uint32_t wait = SettledWait(m_nTcpWaitTime);
    const os::NetResult connected =
        os::TcpConnect(s, m_nTcpAddress, m_nTcpPort, static_cast<int>(wait));
    if (connected != os::NetResult::Ok) {
        os::SocketClose(s);
        os::SetLastErrorText(Peer(m_nTcpAddress, m_nTcpPort),
                             std::string("connecting anew after a lost reply: ") +
                                 ConnectFailure(connected));
        return false;
    }
    ApplySettings(s, wait);
    m_hSocket = s;
    m_bTcpOutOfStep = false;
    return true;
}

void CDatagram::DisConnectTcpTerminal() {
    m_bTcpPeer = false;
    m_bTcpOutOfStep = false;
    if (m_hSocket == os::kInvalidSocket) return;
    os::SocketClose(m_hSocket);
    os::Sleep(kDisconnectPauseMs);
    m_hSocket = os::kInvalidSocket;
}

void CDatagram::DrainSocket() {
    if (m_hSocket != os::kInvalidSocket) os::SocketDrain(m_hSocket);
}

bool CDatagram::TcpExchange(const uint8_t* frame, int32_t size) {
    m_nResult = VELK_NO_REPLY;
    // A serial-mode session has no connection to make: nothing can be written.
    if (m_nMode == 0 || size < 0 || (frame == nullptr && size > 0)) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    // Out of step: a reply to an earlier request may still be on its way.
    // Only a new connection is sure to carry none.
    if (m_bTcpPeer && m_bTcpOutOfStep && !ReconnectTcp()) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    if (m_hSocket == os::kInvalidSocket) return false; // no connection: 3
    // Whatever the terminal sent on its own is gone before the request goes
    // out: a session driven on its caller's thread hands its frames on.
    if (m_bDirect)
        DrainToSink();
    else
        DrainSocket();

    const int wait = static_cast<int>(SettledWait(m_nTcpWaitTime));
    size_t sent = 0;
    const auto size_ = static_cast<size_t>(size);
    if (os::SocketSend(m_hSocket, frame, size_, wait, nullptr, sent) != os::NetResult::Ok ||
        sent != size_) {
        m_bTcpOutOfStep = true; // a part of the request may have gone out
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }

    // The reply: read off the stream no further than its end, so bytes behind
    // it stay on the connection for the next drain.
    const net::ReplyFor request = net::RequestAddress(frame, size_);
    m_RecvBuf = FrameBuffer{};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
    uint8_t* const buf = m_RecvBuf.bytes;
    constexpr size_t kCap = FrameBuffer::kCapacity;
    size_t got = 0;
    bool whole = false;
    bool final = false; // the wait is over: what is in is all there is
    for (;;) {
        const net::ReplyScan scan = net::ScanReply(buf, got, kCap, request, final);
        if (scan.step == net::ReplyScan::Complete || scan.step == net::ReplyScan::Oversize) {
            got = scan.want;
            whole = scan.step == net::ReplyScan::Complete;
            break;
        }
        if (scan.step == net::ReplyScan::Skip) {
            if (m_bDirect) FeedConnectionBytes(buf, scan.skip);
            std::memmove(buf, buf + scan.skip, got - scan.skip);
            got -= scan.skip;
            continue;
        }
        if (final) break; // a reply cut short, or nothing: the reply is what came
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        size_t n = 0;
        if (left <= 0 || os::SocketRecv(m_hSocket, buf + got, scan.want - got,
                                        static_cast<int>(left), nullptr, n) != os::NetResult::Ok) {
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
    m_bTcpOutOfStep =
        !whole || (request.addressed && buf[proto::kCommandOffset] != frame[proto::kCommandOffset]);
    if (got == 0) {
        m_nResult = VELK_OTHER_REPLY;
        return false;
    }
    m_RecvBuf.count = static_cast<uint32_t>(got);
    m_nResult = VELK_OK;
    return true;
}

} // namespace velk
