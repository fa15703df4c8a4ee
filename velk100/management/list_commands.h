// Black and white list commands: download IC or ID card entries, ask about
// one card, clear the list, read its size. Each is one exchange over the
// transport of the session's mode, judged as a status reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::mgmt {

// A download block: entry count n (32-bit), a 32-bit field passed through,
// then n entries. The whole download frame must fit kListFrameBytes.
constexpr size_t kListHeadBytes = 8;
constexpr size_t kIcEntryBytes = 5;
constexpr size_t kIdEntryBytes = 14;
constexpr size_t kListFrameBytes = 1000;

constexpr int32_t MaxListEntries(size_t entryBytes) {
    return static_cast<int32_t>((kListFrameBytes - 9 - kListHeadBytes) / entryBytes);
}

// 7 for a null block or an entry count that is negative or does not fit the frame.
int32_t DownLoadIcBlackOrWhite(CDatagram& s, int32_t address, const uint8_t* list);
int32_t DownLoadIDBlackOrWhite(CDatagram& s, int32_t address, const uint8_t* list);
// On 0, *out is the byte behind the status byte.
int32_t CardIsBlackOrWhite(CDatagram& s, int32_t address, uint32_t cardNo, uint8_t* out);
int32_t ClearBlackOrWhite(CDatagram& s, int32_t address);
// On 0, *count is the 32-bit number behind the status byte.
int32_t GetBlackOrWhiteCount(CDatagram& s, int32_t address, uint32_t* count);

} // namespace velk::mgmt
