// How a host hands a terminal's reply to the library: find the session window
// under the host window and post the whole frame to it as WM_SESSION_FRAME in
// a VelkLocalAlloc block (the session frees it or passes it back).
#pragma once

#include "velk100.h"

#include <cstddef>
#include <cstdint>

namespace velk::host {

// The session window the library created under hostWnd, or 0.
VelkWnd FindSessionWindow(VelkWnd hostWnd);

// Copies the frame into a zero-filled block one byte longer than the frame
// and posts it. True when posted; on failure the block is freed.
bool PostFrameToSession(VelkWnd sessionWnd, const uint8_t* frame, size_t size);

} // namespace velk::host
