#include "network/terminal_message.h"

#include "protocol/frame.h"

namespace velk::net {

bool TerminalMessageComplete(const uint8_t* bytes, size_t count, size_t capacity) {
    if (bytes == nullptr || count == 0 || count >= capacity) return true;
    // Only a message that begins like a frame is waited for.
    if (bytes[0] != proto::kLeadByte) return true;
    if (count < 2) return false;
    if (bytes[1] != proto::kLeadByte) return true;
    if (count < proto::kLengthOffset + 2) return false; // the length field is not in yet
    const size_t frameSize = static_cast<size_t>(proto::FrameLength(bytes)) + 6;
    return count >= frameSize;
}

} // namespace velk::net
