// The device simulator's console-frame reader and its command answers.
#include "protocol.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    devsim::FrameReader reader;
    devsim::Device device;
    // Fed in two pieces, cut where the first byte says.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    reader.Feed(std::span<const uint8_t>(data, cut));
    reader.Feed(std::span<const uint8_t>(data + cut, size - cut));
    while (auto frame = reader.Next())
        (void)device.Answer(*frame);
    (void)devsim::ParsePeer(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
