// Handing blocks on to the host from the session window: received bytes
// (WM_HOST_DATA as they came) and frames for the host. Every block goes to the
// host window (the session window's parent) or, when it cannot be posted, is
// freed: none is lost or leaked.
#pragma once

#include "os/os.h"

#include <cstdint>

namespace velk {

// Posts a block of received bytes to the host as WM_HOST_DATA.
void PassBytesToHost(os::Wnd sessionWnd, uintptr_t count, intptr_t block);
// Posts a frame to the host as WM_HOST_DATA, with the zero byte the host is
// promised behind the bytes of every block (copying the frame into a larger
// block when its own has no room).
void ForwardFrameToHost(os::Wnd sessionWnd, uint8_t* frame, uint32_t size);
// The size of a posted frame, never more than the block that carries it.
uint32_t SizeWithinBlock(const void* block, uintptr_t size);

} // namespace velk
