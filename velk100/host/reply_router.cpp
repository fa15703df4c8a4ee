/*
 * Hands each frame the assembler completes from the host's bytes to Deliver. Deliver posts replies
 * to whatever session window exists now and counts the posts that succeed, then tells the optional
 * handler how the frame was routed.
 */
#include "reply_router.h"

#include "frames/commands.h"
#include "frames/frame.h"
#include "session_link.h"

namespace velk::host {

ReplyRouter::ReplyRouter(VelkWnd hostWnd, size_t maxFrame) : host_(hostWnd), assembler_(maxFrame) {}

void ReplyRouter::OnHostData(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr) return;
    assembler_.Feed(bytes, count,
                    [this](const uint8_t* frame, size_t size) { Deliver(frame, size); });
}

void ReplyRouter::Deliver(const uint8_t* frame, size_t size) {
    // Frames the terminal sends on its own keep this route and are never posted.
    Route route = Route::TerminalInitiated;
    if (!proto::IsTerminalInitiated(frame[proto::kCommandOffset])) {
        // The session window is looked up each time: sessions come and go.
        const bool ok = PostFrameToSession(FindSessionWindow(host_), frame, size);
        if (ok) ++posted_;
        route = ok ? Route::PostedToSession : Route::NotPosted;
    }
    if (handler_ != nullptr) handler_(frame, size, route, context_);
}

} // namespace velk::host
