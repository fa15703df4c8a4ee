// The reply judges on any stored reply: a reply judged 0 is a whole frame with
// a sound checksum that echoes the command and holds what the shape needs.
#include "frames/frame.h"
#include "frames/reply_check.h"
#include "velk100.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace velk::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t command = data[0];
    const uint8_t minData = data[1];
    const uint32_t countDelta = data[2] % 5; // 0: the true size; else a few more or fewer
    data += 3;
    size -= 3;
    static uint8_t buffer[3000];
    const size_t kept = size < sizeof buffer ? size : sizeof buffer;
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, data, kept);
    uint32_t count = static_cast<uint32_t>(size);
    if (countDelta == 1) count += 1;
    if (countDelta == 2 && count > 0) count -= 1;
    if (countDelta == 3) count = 0xFFFFFFFFu;

    for (const int32_t r : {JudgeStatusReply(buffer, count, sizeof buffer, command),
                            JudgeDataReply(buffer, count, sizeof buffer, command, minData)}) {
        if (r != VELK_OK) continue;
        if (count > sizeof buffer || count < kOverheadBytes) std::abort();
        const size_t length = FrameLength(buffer);
        if (count != length + 6 || !FrameChecksumOk(buffer, count)) std::abort();
        if (buffer[kCommandOffset] != command) std::abort();
    }
    if (JudgeStatusReply(buffer, count, sizeof buffer, command) == VELK_OK &&
        buffer[kPayloadOffset] != 0)
        std::abort();
    if (JudgeDataReply(buffer, count, sizeof buffer, command, minData) == VELK_OK &&
        FrameLength(buffer) < minData + kMinLength)
        std::abort();
    return 0;
}
