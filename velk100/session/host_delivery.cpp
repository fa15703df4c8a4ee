/*
 * Hands received bytes and frames from the session window to its parent window as WM_HOST_DATA; a
 * block whose post fails is freed here, so the host frees the others.
 */
#include "session/host_delivery.h"

#include "velk100.h"

#include <cstring>

namespace velk {

void PassBytesToHost(os::Wnd sessionWnd, uintptr_t count, intptr_t block) {
    if (!os::PostMessage(os::GetParent(sessionWnd), WM_HOST_DATA, count, block))
        os::LocalFree(reinterpret_cast<void*>(block));
}

void ForwardFrameToHost(os::Wnd sessionWnd, uint8_t* frame, uint32_t size) {
    // The zero byte goes one past the frame, so the block needs size + 1 bytes: a 10-byte frame in
    // a 10-byte block is copied into an 11-byte one, and the old block is freed even when that
    // copy fails.
    if (os::LocalSize(frame) < static_cast<size_t>(size) + 1) {
        auto* copy = static_cast<uint8_t*>(os::LocalAlloc(static_cast<size_t>(size) + 1));
        if (copy != nullptr) std::memcpy(copy, frame, size);
        os::LocalFree(frame);
        if (copy == nullptr) return;
        frame = copy;
    }
    frame[size] = 0;
    PassBytesToHost(sessionWnd, size, reinterpret_cast<intptr_t>(frame));
}

uint32_t SizeWithinBlock(const void* block, uintptr_t size) {
    const size_t blockSize = os::LocalSize(block);
    return static_cast<uint32_t>(size < blockSize ? size : blockSize);
}

} // namespace velk
