// The host's frame assembler on any byte stream, with its promises checked:
// - the output (frames and where they began) does not depend on the chunking;
// - every frame handed on is sound and as long as its length field says;
// - no sound frame is lost: each lies where a frame was handed on, or
//   overlaps one that was.
#include "frame_assembler.h"
#include "frames/frame.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using velk::host::FrameAssembler;

namespace {

struct Out {
    std::vector<uint64_t> at;
    std::vector<size_t> size;
};

Out Run(const uint8_t* data, size_t size, size_t maxFrame, uint32_t seed) {
    FrameAssembler a(maxFrame);
    Out out;
    auto onFrame = [&](const uint8_t* f, size_t n) {
        const uint64_t at = a.Offset();
        if (at + n > size || !std::equal(f, f + n, data + at)) std::abort();
        out.at.push_back(at);
        out.size.push_back(n);
    };
    size_t pos = 0;
    while (pos < size) {
        size_t n = size - pos;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + (seed >> 16) % 64);
        }
        a.Feed(data + pos, n, onFrame);
        pos += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t maxFrame = 9 + data[0] % 120;
    const uint32_t seed = data[1] | 1u;
    data += 2;
    size -= 2;

    const Out whole = Run(data, size, maxFrame, 0);
    const Out cut = Run(data, size, maxFrame, seed);
    if (whole.at != cut.at || whole.size != cut.size) std::abort();
    if (Run(data, size, maxFrame, 0x7FFFFFFFu).at != whole.at) std::abort();

    uint64_t behind = 0;
    for (size_t i = 0; i < whole.at.size(); ++i) {
        const uint8_t* f = data + whole.at[i];
        const size_t n = whole.size[i];
        if (whole.at[i] < behind || n > maxFrame || n < 9) std::abort();
        if (f[0] != 0xA5 || f[1] != 0xA5 || velk::proto::FrameLength(f) + 6u != n) std::abort();
        if (!velk::proto::FrameChecksumOk(f, n)) std::abort();
        behind = whole.at[i] + n;
    }
    for (size_t at = 0; at + 9 <= size; ++at) {
        if (data[at] != 0xA5 || data[at + 1] != 0xA5) continue;
        const size_t n = velk::proto::FrameLength(data + at) + 6u;
        if (n > maxFrame || at + n > size || !velk::proto::FrameChecksumOk(data + at, n)) continue;
        // Frames handed on are sorted and apart: the last one beginning before
        // this frame's end is the only one that can overlap it.
        const auto it = std::lower_bound(whole.at.begin(), whole.at.end(), at + n);
        if (it == whole.at.begin()) std::abort();
        const size_t i = static_cast<size_t>(it - whole.at.begin()) - 1;
        if (whole.at[i] + whole.size[i] <= at) std::abort(); // lost
    }
    return 0;
}
