// The last frames of one direction, kept so that a display can be drawn
// again in the other form.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace probe {

// One held frame, kept whole whatever its length.
struct TFrameRec {
    uint32_t Len = 0;
    std::vector<uint8_t> Bytes;
};

constexpr int32_t kHistoryFrames = 100;
using FrameHistory = std::array<TFrameRec, kHistoryFrames>;

// Empties every record and sets the count to 0.
void ClearHistory(FrameHistory& history, int32_t& count);

// Stores the frame at index `count` and advances the count. When the history
// is already full it is emptied first and the frame becomes its only record;
// the result then is true, and the caller clears its display to match.
bool RecordFrame(FrameHistory& history, int32_t& count, std::span<const uint8_t> frame);

} // namespace probe
