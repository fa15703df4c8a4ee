// velkassemblerbench: 1 MB fed to the host frame assembler in pieces of 1,
// 64 and 4096 bytes, for an adversarial stream (false headers whose claimed
// length never completes, every byte a lead byte) and for back-to-back sound
// frames. Prints the time of each and its ratio to the 4096-byte pieces: the
// cost is linear in the bytes, so the ratios stay near 1 (the per-call
// overhead of tiny pieces aside).
#include "frame_assembler.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double Feed(const std::vector<uint8_t>& stream, size_t piece, size_t& frames) {
    velk::host::FrameAssembler a;
    frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        a.Feed(stream.data() + at, n, [&](const uint8_t*, size_t) { ++frames; });
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main() {
    constexpr size_t kBytes = 1 << 20;
    std::vector<uint8_t> falseHeaders;
    while (falseHeaders.size() < kBytes) // A5 A5, address, a length of 2994: never completes
        for (uint8_t b : {0xA5, 0xA5, 0x01, 0x00, 0xB2, 0x0B, 0x07})
            falseHeaders.push_back(b);
    const std::vector<uint8_t> leads(kBytes, 0xA5);
    std::vector<uint8_t> frames;
    const uint8_t frame[] = {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00};
    while (frames.size() < kBytes)
        frames.insert(frames.end(), std::begin(frame), std::end(frame));

    const struct {
        const char* name;
        const std::vector<uint8_t>* stream;
    } cases[] = {
        {"false headers", &falseHeaders}, {"lead bytes only", &leads}, {"sound frames", &frames}};
    std::printf("%-16s %10s %10s %10s   %s\n", "1 MB of", "1 B ms", "64 B ms", "4 KB ms",
                "ratio 1 B / 4 KB");
    for (const auto& c : cases) {
        size_t n1 = 0, n64 = 0, n4k = 0;
        const double t1 = Feed(*c.stream, 1, n1);
        const double t64 = Feed(*c.stream, 64, n64);
        const double t4k = Feed(*c.stream, 4096, n4k);
        std::printf("%-16s %10.1f %10.1f %10.1f   %.2f%s\n", c.name, t1, t64, t4k, t1 / t4k,
                    n1 == n64 && n64 == n4k ? "" : "  (frame counts differ!)");
    }
    return 0;
}
