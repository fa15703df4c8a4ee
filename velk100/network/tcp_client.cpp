// The client connection of a network-mode session and its exchange: one
// request out, one reply in, straight into m_RecvBuf. Socket work goes through
// the OS layer's socket wrapper; every wait is bounded by the session's wait
// time as it stood when the connection was made.
#include "network/tcp_reply.h"
#include "os/last_error.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>
#include <string>

namespace velk {

namespace {

constexpr int kRecvBufferBytes = static_cast<int>(FrameBuffer::kCapacity);
constexpr int kDisconnectPauseMs = 10;

uint32_t SettledWait(uint32_t ms) {
    return ms == 0 || ms > CDatagram::kMaxWaitMs ? CDatagram::kDefaultWaitMs : ms;
}

} // namespace

int32_t CDatagram::ConnectTcpTerminal(const char* ip, int32_t port) {
    // A connection still held is closed first, so it cannot leak.
    if (m_hSocket != 0) os::SocketClose(m_hSocket);
    m_hSocket = 0;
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
        os::SetLastErrorText(std::string(ip) + ":" + std::to_string(tcpPort),
                             connected == os::NetResult::Refused    ? "connection refused"
                             : connected == os::NetResult::TimedOut ? "connection timed out"
                                                                    : "cannot connect");
        return 0;
    }

    m_nWaitTime = wait;
    m_nTcpWaitTime = wait;
    os::SocketSetTimeouts(m_hSocket, wait, wait);
    os::SocketSetRecvBuffer(m_hSocket, kRecvBufferBytes);
    os::SocketSetLinger(m_hSocket, true, 0); // lingering on, with the socket's own time (0)
    os::SocketSetBlocking(m_hSocket, true);
    return 1;
}

void CDatagram::DisConnectTcpTerminal() {
    if (m_hSocket == 0) return;
    os::SocketClose(m_hSocket);
    os::Sleep(kDisconnectPauseMs);
    m_hSocket = 0;
}

void CDatagram::DrainSocket() {
    if (m_hSocket != 0) os::SocketDrain(m_hSocket);
}

bool CDatagram::TcpExchange(const uint8_t* frame, int32_t size) {
    m_nResult = VELK_NO_REPLY;
    if (m_hSocket == 0) return false;
    if (size < 0 || (frame == nullptr && size > 0)) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    // Whatever the terminal sent on its own is gone before the request goes out.
    DrainSocket();

    const int wait = static_cast<int>(SettledWait(m_nTcpWaitTime));
    size_t sent = 0;
    const auto size_ = static_cast<size_t>(size);
    if (os::SocketSend(m_hSocket, frame, size_, wait, nullptr, sent) != os::NetResult::Ok ||
        sent != size_) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }

    m_RecvBuf = FrameBuffer{};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
    uint8_t* const buf = m_RecvBuf.bytes;
    constexpr size_t kCap = FrameBuffer::kCapacity;
    size_t got = 0;
    for (;;) {
        const net::ReplyNeed need = net::ReplyFraming(buf, got, kCap);
        if (need.progress == net::ReplyNeed::Complete) break;
        size_t n = 0;
        if (need.progress == net::ReplyNeed::NotFrame) {
            // Not a frame: the reply is what has arrived, as one receive gives it.
            if (got < kCap && os::SocketRecv(m_hSocket, buf + got, kCap - got, 0, nullptr, n) ==
                                  os::NetResult::Ok)
                got += n;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A frame begun: receive no further than its end, so bytes behind it stay
        // on the connection for the next drain.
        if (os::SocketRecv(m_hSocket, buf + got, need.want - got,
                           left > 0 ? static_cast<int>(left) : 0, nullptr, n) != os::NetResult::Ok)
            break; // silence, close or error: the reply is what came
        got += n;
    }
    if (got == 0) {
        m_nResult = VELK_OTHER_REPLY;
        return false;
    }
    m_RecvBuf.count = static_cast<uint32_t>(got);
    m_nResult = VELK_OK;
    return true;
}

} // namespace velk
