// The serial request-and-reply exchange of the session and the reply checks
// every command applies to what it left in m_RecvBuf.
#include "protocol/frame.h"
#include "protocol/reply_check.h"
#include "serial/comm.h"
#include "session/datagram.h"
#include "velk100.h"

#include <chrono>

namespace velk {

namespace {

// Extra time the wait allows the reply timer before it ends the wait itself,
// so a timer that never fires cannot hold the caller forever.
constexpr int kTimerGraceMs = 1000;

} // namespace

bool CDatagram::SendAndWait(const uint8_t* frame, int32_t size) {
    // Started from the host's code inside another wait, or from another
    // thread: refused before anything of the session is touched.
    if (RefuseCommand()) return false;
    if (m_bDirect) return DirectSendAndWait(frame, size);
    // Frames already queued for the session came before the request: they are
    // handled now, as outside a wait, and cannot end it.
    HandleQueued();
    m_nResult = VELK_NO_REPLY;
    // Without its window the session can receive neither the reply nor the
    // timer, so nothing is sent.
    if (!os::IsWindow(m_hWnd)) return false;
    // A frame handed to the host during the wait ends it too; the count is
    // cleared so the previous reply cannot pass for this request's.
    m_RecvBuf.count = 0;
    if (PostWrite(frame, size) == 0) {
        m_nResult = VELK_NOT_WRITTEN;
        return false;
    }
    if (m_nWaitTime == 0 || m_nWaitTime > kMaxWaitMs) m_nWaitTime = kDefaultWaitMs;
    const uint32_t waitMs = m_nWaitTime;
    m_bAddressed = size >= static_cast<int32_t>(proto::kLengthOffset);
    if (m_bAddressed) m_nWaitAddress = proto::ReadLe16(frame + proto::kAddressOffset);
    StartReplyWatch();

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(m_nWaitTime) + kTimerGraceMs);
    bool lineFailed = false;
    os::SetTimer(m_hWnd, kReplyTimerId, m_nWaitTime);
    m_nWaitState = kWaiting;
    {
        PumpingWait wait(*this);
        m_bExchanging = true;
        while (m_nWaitState == kWaiting) {
            PumpMessages(); // one pass; WM_QUIT ends it, removed and not dispatched
            if (m_nWaitState != kWaiting) break;
            // The far end hung up or the device went: no reply can come.
            if (m_pComm != nullptr && m_pComm->LineFailed()) {
                lineFailed = true;
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // The host destroyed its window (and the session window with it).
            if (left <= 0 || !os::IsWindow(m_hWnd)) {
                m_nWaitState = kTimedOut;
                break;
            }
            os::WaitMessage(static_cast<int>(left)); // sleeps until a message or the timer is due
        }
        m_bExchanging = false;
        m_bWatching = false;
    }
    os::KillTimer(m_hWnd, kReplyTimerId);
    const int32_t state = m_nWaitState;
    m_nWaitState = kIdle;
    // The outcome is set from how the wait ended, whatever code that ran
    // inside it did to m_nResult.
    m_nResult = lineFailed ? VELK_NOT_WRITTEN : state == kReplied ? VELK_OK : VELK_NO_REPLY;
    if (m_nResult == VELK_NO_REPLY) SetNoReplyReason(waitMs);
    return !lineFailed && state == kReplied;
}

bool CDatagram::Exchange(const uint8_t* frame, int32_t size) {
    return m_nMode == 0 ? SendAndWait(frame, size) : TcpExchange(frame, size);
}

int32_t CDatagram::CheckStatusReply(bool exchanged, uint8_t command) {
    // Judging from inside another command's wait would judge its reply.
    if (RefuseCommand()) return VELK_NOT_WRITTEN;
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r =
        proto::JudgeStatusReply(m_RecvBuf.bytes, m_RecvBuf.count, FrameBuffer::kCapacity, command);
    if (r == VELK_OTHER_REPLY || r == VELK_REFUSED || r == VELK_BAD_CHECKSUM) m_nResult = r;
    return r;
}

int32_t CDatagram::CheckDataReply(bool exchanged, uint8_t command, uint32_t minData) {
    if (RefuseCommand()) return VELK_NOT_WRITTEN;
    if (!exchanged || m_nResult != VELK_OK) return m_nResult;
    const int32_t r = proto::JudgeDataReply(m_RecvBuf.bytes, m_RecvBuf.count,
                                            FrameBuffer::kCapacity, command, minData);
    if (r == VELK_OTHER_REPLY || r == VELK_BAD_CHECKSUM) m_nResult = r;
    return r;
}

} // namespace velk
