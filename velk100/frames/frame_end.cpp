#include "frames/frame_end.h"

#include "frames/frame.h"

namespace velk::proto {

bool EndsWithFrame(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count < kOverheadBytes) return false;
    const uint16_t stored = ReadLe16(bytes + count - 2);
    // Candidate starts s from the nearest (a frame without payload) backwards;
    // `sum` is kept as the sum of bytes[s + 6, count - 2), the command byte and
    // payload of a frame starting at s, so each start costs the same.
    const size_t lowest = count > kMaxFrameSize ? count - kMaxFrameSize : 0;
    uint32_t sum = 0;
    for (size_t s = count - kOverheadBytes + 1; s-- > lowest;) {
        sum += bytes[s + kCommandOffset];
        if (bytes[s] != kLeadByte || bytes[s + 1] != kLeadByte) continue;
        if (WholeFrameSize(FrameLength(bytes + s)) != count - s) continue;
        if (static_cast<uint16_t>(sum) == stored) return true;
    }
    return false;
}

} // namespace velk::proto
