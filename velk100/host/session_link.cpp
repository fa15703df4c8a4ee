/*
 * Finds the session window under a host window and posts a copy of a frame to it. Once posted, the
 * block belongs to the receiver, so it is freed here only when the post fails.
 */
#include "session_link.h"

#include <cstring>

namespace velk::host {

VelkWnd FindSessionWindow(VelkWnd hostWnd) {
    return hostWnd == 0 ? 0 : VelkFindChildWindow(hostWnd, VELK_SESSION_CLASS);
}

bool PostFrameToSession(VelkWnd sessionWnd, const uint8_t* frame, size_t size) {
    if (sessionWnd == 0 || frame == nullptr || size == 0) return false;
    auto* block = static_cast<uint8_t*>(VelkLocalAlloc(size + 1));
    if (block == nullptr) return false;
    std::memcpy(block, frame, size);
    if (VelkPostMessage(sessionWnd, WM_SESSION_FRAME, size, reinterpret_cast<intptr_t>(block)))
        return true;
    VelkLocalFree(block);
    return false;
}

} // namespace velk::host
