// Why a serial command ended without a reply. With reply assembly off the
// session takes a reply only when the host posts it back as WM_SESSION_FRAME;
// a host that does not know this receives every reply and the command still
// gives 3. So while a command waits, the session also runs the received bytes
// passing to the host through a frame assembler of its own (made once,
// bounded, no allocation per byte) and notes a whole, sound frame from the
// addressed terminal. When the timer then ends the wait, the reason says that
// the reply came and was not posted back, and names the option that lets the
// session take it itself. The reason is the last-error text of the Linux
// library; the Windows DLL, which has no such text, watches nothing.
#include "frames/frame.h"
#include "frames/frame_assembler.h"
#include "os/last_error.h"
#include "session/datagram.h"

#include <cstdio>

namespace velk {

void CDatagram::StartReplyWatch() {
    m_bUnpostedReply = false;
#ifdef _WIN32
    m_bWatching = false;
#else
    m_bWatching = !m_bReplyAssembly;
    if (!m_bWatching) return;
    if (!m_pReplyWatch)
        m_pReplyWatch = std::make_unique<proto::FrameAssembler>(FrameBuffer::kCapacity);
    // Bytes that came before the request are no part of its reply.
    m_pReplyWatch->Reset();
#endif
}

void CDatagram::WatchReplies(const uint8_t* bytes, size_t count) {
    if (!m_pReplyWatch || m_bUnpostedReply) return;
    m_pReplyWatch->Feed(bytes, count, [this](const uint8_t* frame, size_t size) {
        if (IsHostFrame(frame, static_cast<uint32_t>(size))) return;
        if (m_bAddressed && proto::ReadLe16(frame + proto::kAddressOffset) != m_nWaitAddress)
            return;
        m_bUnpostedReply = true;
    });
}

void CDatagram::SetNoReplyReason(uint32_t waitMs) {
#ifndef _WIN32
    char terminal[24] = "";
    if (m_bAddressed) std::snprintf(terminal, sizeof terminal, " from terminal %u", m_nWaitAddress);
    char reason[256];
    if (m_bUnpostedReply)
        std::snprintf(
            reason, sizeof reason,
            "no reply posted: a whole reply%s arrived on the line, but the host did not "
            "post it back as WM_SESSION_FRAME; call "
            "VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1) to let the library do it",
            terminal);
    else
        std::snprintf(reason, sizeof reason, "no reply%s within %u ms", terminal, waitMs);
    os::SetLastErrorText(reason);
#else
    (void)waitMs;
#endif
}

} // namespace velk
