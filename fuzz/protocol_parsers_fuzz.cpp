// Fingerprint module packets inside terminal frames, and the test that hands
// serial bytes on at a frame's end. A parsed packet lies within the bytes and
// builds again to the same bytes; a chunk said to end with a frame does.
#include "commands/finger_packet.h"
#include "frames/frame_end.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velk::proto;
    ModulePacket packet;
    const size_t used = ParseModulePacket(data, size, packet);
    if (used > size) std::abort();
    if (used > 0) {
        if (packet.body < data || packet.body + packet.bodySize > data + used) std::abort();
        std::vector<uint8_t> again(used);
        if (BuildModulePacket(again.data(), again.size(), packet.address, packet.type, packet.body,
                              packet.bodySize) != used ||
            std::memcmp(again.data(), data, used) != 0)
            std::abort();
    }
    if (EndsWithFrame(data, size)) {
        // The last frame's length field decides where it starts: A5 A5 there.
        if (size < 9) std::abort();
        bool found = false;
        for (size_t start = 0; start + 9 <= size && !found; ++start) {
            const size_t length = data[start + 4] | (static_cast<size_t>(data[start + 5]) << 8);
            found = data[start] == 0xA5 && data[start + 1] == 0xA5 && start + length + 6 == size;
        }
        if (!found) std::abort();
    }
    return 0;
}
