// GetData, GetRealTimeRecord and PackResponseByte on any bytes: every read and
// write stays inside the sizes given, and a frame accepted is a sound one.
#include "frames/frame.h"
#include "frames/host_frame.h"
#include "velk100.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velk::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> frame(data + 1, data + size); // exactly as long as the input
    const auto count = static_cast<int32_t>(frame.size());

    std::vector<uint8_t> dest(frame.size() + 1);
    const int32_t want = mode & 0x3F;
    const int32_t r = FrameGetData(frame.data(), count, dest.data(), want);
    if (r == VELK_OK && count >= 6) {
        const size_t length = FrameLength(frame.data());
        if (length < kMinLength || !FrameChecksumOk(frame.data(), length + 6)) std::abort();
        if (want > 0 && std::memcmp(dest.data(), frame.data() + kPayloadOffset, want) != 0)
            std::abort();
    }

    int32_t records = -1;
    if (FrameGetRealTimeRecord(frame.data(), count, dest.data(), &records) == VELK_OK &&
        records < 0)
        std::abort();
    // The destination may be the frame itself.
    std::vector<uint8_t> self = frame;
    FrameGetData(self.data(), count, self.data(), want);
    self = frame;
    FrameGetRealTimeRecord(self.data(), count, self.data(), &records);

    // The received frame's header, then a payload taken from the input.
    std::vector<uint8_t> buffer(frame);
    buffer.resize(frame.size() + 16);
    int32_t capacity = static_cast<int32_t>(buffer.size()) - (mode >> 6);
    const int32_t n = count / 2;
    if (FramePackResponse(buffer.data(), &capacity, frame.data() + (frame.size() - n), n) ==
        VELK_OK) {
        if (capacity != n + 9 || !FrameChecksumOk(buffer.data(), static_cast<size_t>(capacity)))
            std::abort();
    }
    return 0;
}
