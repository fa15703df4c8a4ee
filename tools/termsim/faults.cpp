/*
 * Turns fault settings into the bytes put on the line. ReshapeReply rebuilds a reply frame that
 * passes its checksum, using the chosen address, command, status and length, and only then
 * corrupts or truncates the built frame. RefusalReply builds a status-1 reply for a refused
 * command addressed to this terminal. RealTimeRecordFrame builds an unsolicited record frame.
 */
#include "faults.h"

#include "frames/commands.h"
#include "frames/frame.h"

namespace velk::termsim {

size_t ReshapeReply(const Faults& f, const uint8_t* reply, size_t size, uint8_t* out,
                    size_t capacity) {
    // A reply that fails its checksum gives 0, so nothing reshaped is produced.
    if (!proto::FrameChecksumOk(reply, size)) return 0;
    uint32_t address = proto::ReadLe16(reply + proto::kAddressOffset);
    if (f.replyAddress >= 0) address = static_cast<uint32_t>(f.replyAddress);
    uint8_t command = reply[proto::kCommandOffset];
    if (f.replyCommand >= 0) command = static_cast<uint8_t>(f.replyCommand);
    const uint8_t* payload = reply + proto::kPayloadOffset;
    size_t n = size - proto::kOverheadBytes;
    uint8_t status = 0;
    // A forced status replaces the whole payload with that one byte. If shortReply is also set, it
    // then removes that byte and leaves an empty payload.
    if (f.forcedStatus >= 0) {
        status = static_cast<uint8_t>(f.forcedStatus);
        payload = &status;
        n = 1;
    }
    if (f.shortReply && n > 0) --n;
    const size_t built = proto::BuildFrame(out, capacity, address, command, payload, n);
    // Corruption happens after framing, so the checksum no longer matches. Positions beyond the
    // frame are ignored.
    if (f.corruptAt >= 0 && static_cast<size_t>(f.corruptAt) < built)
        out[f.corruptAt] ^= f.corruptXor;
    const size_t lost = f.truncateBy > 0 ? static_cast<size_t>(f.truncateBy) : 0;
    // A 10-byte frame with truncateBy 3 gives 7. Losing the whole frame or more gives 0.
    return lost < built ? built - lost : 0;
}

size_t RefusalReply(const Faults& f, uint16_t address, const uint8_t* request, size_t size,
                    uint8_t* out, size_t capacity) {
    // A refusal is built only when refuseCommand is set, the request reaches the command byte, the
    // command matches and the request is addressed to this terminal.
    if (f.refuseCommand < 0 || size <= proto::kCommandOffset ||
        request[proto::kCommandOffset] != f.refuseCommand ||
        proto::ReadLe16(request + proto::kAddressOffset) != address)
        return 0;
    const uint8_t refused = 1;
    return proto::BuildFrame(out, capacity, address, request[proto::kCommandOffset], &refused, 1);
}

std::vector<uint8_t> RealTimeRecordFrame(uint16_t address, uint32_t sequence) {
    // The sequence goes little-endian into bytes 0-3. Bytes after 7 stay zero.
    uint8_t record[28] = {};
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<uint8_t>(sequence >> (8 * i));
    record[4] = 0x1A; // card serial number of the swiped card
    record[5] = 0x2B;
    record[6] = 0x3C;
    record[7] = 0x4D;
    // Sizing the frame with FrameSize makes the buffer exactly large enough for BuildFrame.
    std::vector<uint8_t> frame(proto::FrameSize(sizeof record));
    proto::BuildFrame(frame.data(), frame.size(), address, proto::kCmdRealTimeRecord, record,
                      sizeof record);
    return frame;
}

} // namespace velk::termsim
