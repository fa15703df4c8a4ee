#include "frames/terminal_message.h"

#include "frames/frame.h"

namespace velk::net {

bool TerminalMessageComplete(const uint8_t* bytes, size_t count, size_t capacity) {
    if (bytes == nullptr || count == 0 || count >= capacity) return true;
    // Only a message that begins like a frame is waited for.
    const size_t frameSize = proto::FrameSizeAtHead(bytes, count);
    if (frameSize == proto::kNoFrameHere) return true;
    return frameSize != proto::kFrameHeadMissing && count >= frameSize;
}

} // namespace velk::net
