// The exchange of a session driven on its caller's thread: the request is
// written and the reply read on that thread, with no window, worker thread or
// queue in between. Every byte read goes through the session's frame
// assembler; during a wait the first frame from the request's terminal
// address that is no terminal-initiated frame is the reply, and every other
// frame goes to the sink. Between commands the bytes stay with the system
// until PollLine (or the next command) reads them, so none is lost.
#include "os/last_error.h"
#include "os/socket.h"
#include "protocol/frame.h"
#include "protocol/frame_assembler.h"
#include "serial/port_link.h"
#include "serial/serial_link.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>
#include <cstring>

namespace velk {

namespace {
constexpr size_t kChunkBytes = 4096; // read at once from the line or connection
} // namespace

proto::FrameAssembler& CDatagram::LineFrames() {
    if (!m_pLineFrames)
        m_pLineFrames = std::make_unique<proto::FrameAssembler>(proto::kMaxFrameSize);
    return *m_pLineFrames;
}

void CDatagram::Deliver(const uint8_t* frame, size_t size) {
    ++m_nDelivered;
    if (m_Sink.deliver != nullptr) m_Sink.deliver(m_Sink.context, frame, size);
}

void CDatagram::OnLineFrame(const uint8_t* frame, size_t size) {
    const bool reply =
        m_bExchanging && m_nWaitState == kWaiting &&
        !IsHostFrame(frame, static_cast<uint32_t>(size)) &&
        (!m_bAddressed || proto::ReadLe16(frame + proto::kAddressOffset) == m_nWaitAddress);
    if (!reply) {
        Deliver(frame, size);
        return;
    }
    // A frame longer than the buffer keeps its first bytes; its count then
    // disagrees with its length field, so the reply checks report it.
    const uint32_t kept =
        size < FrameBuffer::kCapacity ? static_cast<uint32_t>(size) : FrameBuffer::kCapacity;
    std::memcpy(m_RecvBuf.bytes, frame, kept);
    m_RecvBuf.count = kept;
    m_nWaitState = kReplied;
}

int CDatagram::ReadLine(int timeoutMs) {
#ifndef _WIN32
    uint8_t chunk[kChunkBytes];
    const ssize_t n = m_pLink->Read(chunk, sizeof chunk, timeoutMs);
    if (n <= 0) return static_cast<int>(n);
    LineFrames().Feed(chunk, static_cast<size_t>(n),
                      [this](const uint8_t* frame, size_t size) { OnLineFrame(frame, size); });
    return static_cast<int>(n);
#else
    (void)timeoutMs;
    return -1;
#endif
}

bool CDatagram::DirectSendAndWait(const uint8_t* frame, int32_t size) {
#ifndef _WIN32
    m_nResult = VELK_NOT_WRITTEN;
    m_RecvBuf.count = 0;
    if (!m_pLink || !m_pLink->IsOpen() || m_pLink->Failed()) {
        os::SetLastErrorText(m_pLink
                                 ? "no serial port open (StartComm)"
                                 : "the session is in network mode; a serial port needs mode 0");
        return false;
    }
    if (frame == nullptr || size <= 0 || size > kMaxWriteCount) return false;
    if (m_nWaitTime == 0 || m_nWaitTime > kMaxWaitMs) m_nWaitTime = kDefaultWaitMs;
    const uint32_t waitMs = m_nWaitTime;
    PumpingWait wait(*this); // the sink may not start a command of this session

    // Bytes that came before the request are no part of its reply.
    while (true) {
        const int n = ReadLine(0);
        if (n < 0) return false;
        if (n == 0) break;
    }
    m_bAddressed = size >= static_cast<int32_t>(proto::kLengthOffset);
    if (m_bAddressed) m_nWaitAddress = proto::ReadLe16(frame + proto::kAddressOffset);
    m_bUnpostedReply = false;
    if (!m_pLink->Write(frame, static_cast<size_t>(size), static_cast<int>(waitMs))) return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool lineFailed = false;
    m_nWaitState = kWaiting;
    m_bExchanging = true;
    while (m_nWaitState == kWaiting) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            m_nWaitState = kTimedOut;
            break;
        }
        if (ReadLine(static_cast<int>(left)) < 0) {
            lineFailed = true;
            break;
        }
    }
    m_bExchanging = false;
    const int32_t state = m_nWaitState;
    m_nWaitState = kIdle;
    m_nResult = lineFailed ? VELK_NOT_WRITTEN : state == kReplied ? VELK_OK : VELK_NO_REPLY;
    if (lineFailed) os::SetLastErrorText("the serial line failed or hung up during the wait");
    if (m_nResult == VELK_NO_REPLY) SetNoReplyReason(waitMs);
    return m_nResult == VELK_OK;
#else
    (void)frame;
    (void)size;
    m_nResult = VELK_NOT_WRITTEN;
    return false;
#endif
}

void CDatagram::FeedConnectionBytes(const uint8_t* bytes, size_t count) {
    LineFrames().Feed(bytes, count,
                      [this](const uint8_t* frame, size_t size) { Deliver(frame, size); });
}

void CDatagram::DrainToSink() {
    if (m_hSocket == os::kInvalidSocket) return;
    uint8_t chunk[kChunkBytes];
    for (;;) {
        size_t n = 0;
        if (os::SocketRecv(m_hSocket, chunk, sizeof chunk, 0, nullptr, n) != os::NetResult::Ok ||
            n == 0)
            return;
        FeedConnectionBytes(chunk, n);
    }
}

int32_t CDatagram::PollLine(int timeoutMs) {
    if (RefuseCommand()) {
        os::SetLastErrorText(Waiting()
                                 ? "refused: called from inside a command or the frame handler"
                                 : "refused: called from a thread other than the one that "
                                   "opened the session");
        return -1;
    }
    if (!m_bDirect) return -1;
    if (timeoutMs < 0) timeoutMs = 0;
    PumpingWait wait(*this);
    m_nDelivered = 0;
    if (m_nMode == 0) {
#ifndef _WIN32
        if (!m_pLink || !m_pLink->IsOpen() || m_pLink->Failed()) {
            os::SetLastErrorText(m_pLink && m_pLink->IsOpen() ? "the serial line failed"
                                                              : "no serial port open (StartComm)");
            return -1;
        }
        // The first read may wait; what follows it is taken without waiting.
        for (int n = ReadLine(timeoutMs); n != 0; n = ReadLine(0))
            if (n < 0) {
                os::SetLastErrorText("the serial line failed or hung up");
                return -1;
            }
#endif
        return m_nDelivered;
    }
    if (m_hSocket == os::kInvalidSocket) {
        os::SetLastErrorText("no connection (ConnectTcpTerminal)");
        return -1;
    }
    uint8_t chunk[kChunkBytes];
    size_t n = 0;
    const os::NetResult r = os::SocketRecv(m_hSocket, chunk, sizeof chunk, timeoutMs, nullptr, n);
    if (r == os::NetResult::Ok) {
        FeedConnectionBytes(chunk, n);
        DrainToSink();
    } else if (r != os::NetResult::TimedOut) {
        // The next exchange makes the connection anew.
        m_bTcpOutOfStep = true;
        os::SetLastErrorText("the terminal closed the connection");
        return -1;
    }
    return m_nDelivered;
}

int CDatagram::LineFd() const {
#ifndef _WIN32
    if (m_pLink) return m_pLink->Fd();
#endif
    return m_hSocket == os::kInvalidSocket ? -1 : static_cast<int>(m_hSocket);
}

} // namespace velk
