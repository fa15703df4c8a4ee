/*
 * Keeps up to kHistoryFrames frames per direction in a fixed array, filled from index 0 and
 * emptied all at once when full.
 */
#include "framehistory.h"

namespace probe {

void ClearHistory(FrameHistory& history, int32_t& count) {
    for (TFrameRec& rec : history) {
        rec.Len = 0;
        rec.Bytes.clear();
    }
    count = 0;
}

bool RecordFrame(FrameHistory& history, int32_t& count, std::span<const uint8_t> frame) {
    bool emptied = false;
    // Example: at count 100 the history is cleared, the frame lands at index 0 and count becomes
    // 1. A negative count is handled the same way.
    if (count < 0 || count >= kHistoryFrames) {
        ClearHistory(history, count);
        emptied = true;
    }
    TFrameRec& rec = history[static_cast<size_t>(count)];
    rec.Bytes.assign(frame.begin(), frame.end());
    rec.Len = static_cast<uint32_t>(frame.size());
    ++count;
    return emptied;
}

} // namespace probe
