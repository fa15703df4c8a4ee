// The serial request-and-reply exchange of the session and the reply checks
// every command applies to what it left in m_RecvBuf.
#include "protocol/reply_check.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>

namespace velk {

namespace {

enum WaitState : int32_t { kIdle = 0, kWaiting = 1, kTimedOut = 2, kReplied = 3 };

// Extra time the wait allows the reply timer before it ends the wait itself,
// so a timer that never fires cannot hold the caller forever.
constexpr int kTimerGraceMs = 1000;

} // namespace

bool CDatagram::SendAndWait(const uint8_t* frame, int32_t size) {
    m_nResult = VELK_NO_REPLY;
    // Without its window the session can receive neither the reply nor the
    // timer, so nothing is sent.
    if (!os::IsWindow(m_hWnd)) return false;
    if (PostWrite(frame, size) == 0) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    if (m_nWaitTime == 0 || m_nWaitTime > kMaxWaitMs) m_nWaitTime = kDefaultWaitMs;
    // A frame handed to the host during the wait ends it too; the count is
    // cleared so the previous reply cannot pass for this request's.
    m_RecvBuf.count = 0;

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(m_nWaitTime) + kTimerGraceMs);
    os::SetTimer(m_hWnd, kReplyTimerId, m_nWaitTime);
    m_nWaitState = kWaiting;
    while (m_nWaitState == kWaiting) {
        PumpMessages(); // one pass; WM_QUIT ends it, removed and not dispatched
        if (m_nWaitState != kWaiting) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            m_nWaitState = kTimedOut;
            break;
        }
        os::WaitMessage(static_cast<int>(left)); // sleeps until a message or the timer is due
    }
    os::KillTimer(m_hWnd, kReplyTimerId);
    const int32_t state = m_nWaitState;
    m_nWaitState = kIdle;
    return state == kReplied;
}

bool CDatagram::Exchange(const uint8_t* frame, int32_t size) {
    return m_nMode == 0 ? SendAndWait(frame, size) : TcpExchange(frame, size);
}

int32_t CDatagram::CheckStatusReply(bool exchanged, uint8_t command) {
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r =
        proto::JudgeStatusReply(m_RecvBuf.bytes, m_RecvBuf.count, FrameBuffer::kCapacity, command);
    if (r == VELK_OTHER_REPLY || r == VELK_REFUSED || r == VELK_BAD_CHECKSUM) m_nResult = r;
    return r;
}

int32_t CDatagram::CheckDataReply(bool exchanged, uint8_t command, uint32_t minData) {
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r = proto::JudgeDataReply(m_RecvBuf.bytes, m_RecvBuf.count,
                                            FrameBuffer::kCapacity, command, minData);
    if (r == VELK_OTHER_REPLY || r == VELK_BAD_CHECKSUM) m_nResult = r;
    return r;
}

} // namespace velk
