#include "management/record_commands.h"

#include "commands/command.h"
#include "frames/commands.h"
#include "frames/frame.h"
#include "os/os.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>

namespace velk::mgmt {

namespace {

using proto::kCmdClearRecord;
using proto::kCmdDeleteRecord;
using proto::kCmdRecvRecord;
using proto::kCmdReRecvRecord;
constexpr int kDeletePauseMs = 100;

// Sends the request and checks the reply as a data reply of any length.
// On 0, dataBytes holds the reply's data length (length field - 3).
int32_t FetchRecords(CDatagram& s, int32_t address, uint8_t command, const uint8_t* payload,
                     size_t payloadSize, size_t& dataBytes) {
    const bool ok = proto::SendRequest(s, proto::Transport::ByMode, static_cast<uint32_t>(address),
                                       command, payload, payloadSize);
    const int32_t r = s.CheckDataReply(ok, command, 0);
    if (r != VELK_OK) return r;
    dataBytes = proto::FrameLength(s.Reply().bytes) - proto::kMinLength;
    return VELK_OK;
}

} // namespace

int32_t RecvRecord(CDatagram& s, int32_t address, int32_t* count, uint8_t* buffer, int32_t size) {
    if (count == nullptr || buffer == nullptr) return VELK_OUT_OF_RANGE;
    if (*count > kMaxRecordCount) return VELK_OUT_OF_RANGE;
    const auto wanted = static_cast<uint32_t>(*count); // a negative count goes as its low 16 bits
    *count = 0;
    uint8_t payload[2];
    proto::WriteLe16(payload, wanted);
    size_t data = 0;
    const int32_t r = FetchRecords(s, address, kCmdRecvRecord, payload, sizeof payload, data);
    if (r != VELK_OK) return r;
    if (static_cast<int64_t>(size) < static_cast<int64_t>(data)) return VELK_BUFFER_SMALL;
    if (data == 0) {
        s.SetResult(VELK_RECORD_OUTCOME);
        return VELK_RECORD_OUTCOME;
    }
    std::memcpy(buffer, s.Reply().bytes + proto::kPayloadOffset, data);
    *count = static_cast<int32_t>(data / kRecordBytes);
    return VELK_OK;
}

int32_t DeleteRecord(CDatagram& s, int32_t address, int32_t count) {
    if (count > kMaxRecordCount) return VELK_OUT_OF_RANGE;
    uint8_t payload[2];
    proto::WriteLe16(payload, static_cast<uint32_t>(count));
    if (s.Networked()) {
        // Over TCP the terminal answers with a status reply: that is the outcome.
        return proto::RunStatusCommand(s, proto::Transport::ByMode, static_cast<uint32_t>(address),
                                       kCmdDeleteRecord, payload, sizeof payload);
    }
    // On the serial line no reply is awaited: the frame is written, and the
    // pause gives the terminal time to drop the records before the next fetch.
    uint8_t frame[proto::FrameSize(sizeof payload)];
    const size_t size = proto::BuildFrame(frame, sizeof frame, static_cast<uint32_t>(address),
                                          kCmdDeleteRecord, payload, sizeof payload);
    if (s.PostWrite(frame, static_cast<int32_t>(size)) == 0) {
        s.SetResult(VELK_NOT_WRITTEN);
        return VELK_NOT_WRITTEN;
    }
    os::Sleep(kDeletePauseMs);
    s.SetResult(VELK_OK);
    return VELK_OK;
}

int32_t Re_RecvRecord(CDatagram& s, int32_t address, int32_t value, uint8_t* buffer, int32_t size) {
    if (buffer == nullptr) return VELK_OUT_OF_RANGE;
    uint8_t payload[4];
    const auto v = static_cast<uint32_t>(value);
    proto::WriteLe32(payload, v);
    size_t data = 0;
    const int32_t r = FetchRecords(s, address, kCmdReRecvRecord, payload, sizeof payload, data);
    if (r != VELK_OK) return r;
    if (static_cast<int64_t>(size) < static_cast<int64_t>(data)) return VELK_BUFFER_SMALL;
    if (data == 0) return s.Result();
    std::memcpy(buffer, s.Reply().bytes + proto::kPayloadOffset, data);
    s.SetResult(VELK_RECORD_OUTCOME);
    return VELK_RECORD_OUTCOME;
}

int32_t ClearRecord(CDatagram& s, int32_t address) {
    const int32_t r = proto::RunStatusCommand(
        s, proto::Transport::ByMode, static_cast<uint32_t>(address), kCmdClearRecord, nullptr, 0);
    if (r == VELK_BAD_LENGTH) s.SetResult(r); // a reply without a status byte is kept as 6 too
    return r;
}

} // namespace velk::mgmt
