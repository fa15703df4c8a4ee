#include "management/list_commands.h"

#include "commands/command.h"
#include "frames/commands.h"
#include "frames/frame.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>

namespace velk::mgmt {

namespace {

constexpr uint8_t kCmdDownLoadIc = proto::kCmdDownLoadIcBlackOrWhite;
using proto::kCmdCardIsBlackOrWhite;
constexpr uint8_t kCmdDownLoadId = proto::kCmdDownLoadIDBlackOrWhite;
using proto::kCmdClearBlackOrWhite;
using proto::kCmdGetBlackOrWhiteCount;
constexpr size_t kDataOffset = proto::kPayloadOffset + 1; // behind the status byte

int32_t DownLoad(CDatagram& s, int32_t address, const uint8_t* list, uint8_t command,
                 size_t entryBytes) {
    if (list == nullptr) return VELK_OUT_OF_RANGE;
    int32_t entries = 0;
    std::memcpy(&entries, list, sizeof entries); // little-endian, as the block holds it
    if (entries < 0 || entries > MaxListEntries(entryBytes)) return VELK_OUT_OF_RANGE;
    const size_t payload = kListHeadBytes + entryBytes * static_cast<size_t>(entries);
    uint8_t frame[kListFrameBytes];
    const size_t size = proto::BuildFrame(frame, sizeof frame, static_cast<uint32_t>(address),
                                          command, list, payload);
    if (size == 0) return VELK_OUT_OF_RANGE;
    const bool ok = s.Exchange(frame, static_cast<int32_t>(size));
    return s.CheckStatusReply(ok, command);
}

// True when the last reply (its byte count already checked against its
// length field) carries at least n data bytes behind its status byte.
bool HoldsBehindStatus(const CDatagram& s, size_t n) {
    constexpr size_t kChecksumBytes = proto::kOverheadBytes - proto::kHeaderBytes;
    return s.Reply().count >= kDataOffset + n + kChecksumBytes;
}

int32_t Ask(CDatagram& s, int32_t address, uint8_t command, const uint8_t* payload, size_t n) {
    return proto::RunStatusCommand(s, proto::Transport::ByMode, static_cast<uint32_t>(address),
                                   command, payload, n);
}

} // namespace

int32_t DownLoadIcBlackOrWhite(CDatagram& s, int32_t address, const uint8_t* list) {
    return DownLoad(s, address, list, kCmdDownLoadIc, kIcEntryBytes);
}

int32_t DownLoadIDBlackOrWhite(CDatagram& s, int32_t address, const uint8_t* list) {
    return DownLoad(s, address, list, kCmdDownLoadId, kIdEntryBytes);
}

int32_t CardIsBlackOrWhite(CDatagram& s, int32_t address, uint32_t cardNo, uint8_t* out) {
    if (out == nullptr) return VELK_OUT_OF_RANGE;
    uint8_t payload[4];
    proto::WriteLe32(payload, cardNo);
    const int32_t r = Ask(s, address, kCmdCardIsBlackOrWhite, payload, sizeof payload);
    if (r != VELK_OK) return r;
    // The flag follows the status byte; a reply without it answers nothing
    // (read blindly, its checksum byte would pass for the flag).
    if (!HoldsBehindStatus(s, 1)) return VELK_BAD_LENGTH;
    *out = s.Reply().bytes[kDataOffset];
    return VELK_OK;
}

int32_t ClearBlackOrWhite(CDatagram& s, int32_t address) {
    return Ask(s, address, kCmdClearBlackOrWhite, nullptr, 0);
}

int32_t GetBlackOrWhiteCount(CDatagram& s, int32_t address, uint32_t* count) {
    if (count == nullptr) return VELK_OUT_OF_RANGE;
    const int32_t r = Ask(s, address, kCmdGetBlackOrWhiteCount, nullptr, 0);
    if (r != VELK_OK) return r;
    if (!HoldsBehindStatus(s, 4)) return VELK_BAD_LENGTH; // no count in the reply
    const uint8_t* p = s.Reply().bytes + kDataOffset;
    *count = proto::ReadLe32(p);
    return VELK_OK;
}

} // namespace velk::mgmt
