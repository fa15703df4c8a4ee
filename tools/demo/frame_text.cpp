#include "frame_text.h"

#include <cstdio>

namespace {

constexpr size_t kCommandAt = 6;
constexpr size_t kPayloadAt = 7;
constexpr size_t kKeyBytes = 6;

// Frame offsets where a key starts: the key presented by every keyed card
// command (0x07-0x0E, payload bytes 2-7), and the new keys A and B of a
// trailer write (0x0E, payload bytes 8-13 and 18-23).
std::vector<size_t> KeyOffsets(const std::vector<uint8_t>& f) {
    if (f.size() <= kCommandAt) return {};
    const uint8_t command = f[kCommandAt];
    if (command < 0x07 || command > 0x0E) return {};
    std::vector<size_t> at = {kPayloadAt + 2};
    if (command == 0x0E) at.insert(at.end(), {kPayloadAt + 8, kPayloadAt + 18});
    return at;
}

} // namespace

std::string RequestText(const std::vector<uint8_t>& frame) {
    const std::vector<size_t> keys = KeyOffsets(frame);
    std::string s;
    char b[4];
    for (size_t i = 0; i < frame.size(); ++i) {
        bool masked = false;
        for (size_t k : keys) {
            if (i >= k && i < k + kKeyBytes && k + kKeyBytes <= frame.size()) {
                if (i == k) s += i ? " (set)" : "(set)";
                masked = true;
            }
        }
        if (masked) continue;
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", frame[i]);
        s += b;
    }
    return s;
}
