// Why a serial command ended without a reply. With reply assembly off the
// session takes a reply only when the host posts it back as WM_SESSION_FRAME;
// a host that does not know this receives every reply and the command still
// gives 3. So while a command waits, the session also runs the received bytes
// passing to the host through a frame assembler of its own (made once,
// bounded, no allocation per byte) and notes a whole, sound frame from the
// addressed terminal. When the timer then ends the wait, the reason says that
// the reply came and was not posted back, and names the option that lets the
// session take it itself. The reason is the calling thread's last-error text.
#include "frames/frame.h"
#include "frames/frame_assembler.h"
#include "os/last_error.h"
#include "session/link.h"
#include "session/window_serial_link.h"

#include <cstdio>

namespace velk {

void WindowSerialLink::StartReplyWatch() {
    unposted_ = false;
    watching_ = !replyAssembly_;
    if (!watching_) return;
    if (!watch_) watch_ = std::make_unique<proto::FrameAssembler>(FrameBuffer::kCapacity);
    // Bytes that came before the request are no part of its reply.
    watch_->Reset();
}

void WindowSerialLink::WatchReplies(const uint8_t* bytes, size_t count) {
    if (!watch_ || unposted_) return;
    watch_->Feed(bytes, count, [this](const uint8_t* frame, size_t size) {
        if (IsHostFrame(frame, size) || !awaited_.Sent(frame, size)) return;
        unposted_ = true;
    });
}

void SetNoReplyReason(const AwaitedTerminal& awaited, bool unposted, uint32_t waitMs) {
    char terminal[24] = "";
    if (awaited.addressed)
        std::snprintf(terminal, sizeof terminal, " from terminal %u", awaited.address);
    char reason[256];
    if (unposted)
        std::snprintf(
            reason, sizeof reason,
            "no reply posted: a whole reply%s arrived on the line, but the host did not "
            "post it back as WM_SESSION_FRAME; call "
            "VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1) to let the library do it",
            terminal);
    else
        std::snprintf(reason, sizeof reason, "no reply%s within %u ms", terminal, waitMs);
    os::SetLastErrorText(reason);
}

} // namespace velk
