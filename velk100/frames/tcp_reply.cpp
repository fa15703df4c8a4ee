#include "frames/tcp_reply.h"

#include "frames/commands.h"
#include "frames/frame.h"

namespace velk::net {

namespace {

// How many leading bytes cannot begin a frame: up to the first A5 that is
// followed by A5 (or is the last byte in).
size_t NotALead(const uint8_t* bytes, size_t got) {
    for (size_t i = 0; i < got; ++i)
        if (bytes[i] == proto::kLeadByte && (i + 1 == got || bytes[i + 1] == proto::kLeadByte))
            return i;
    return got;
}
} // namespace

ReplyScan ScanReply(const uint8_t* bytes, size_t got, size_t capacity, ReplyFor request,
                    bool final) {
    if (capacity < proto::kOverheadBytes) return {ReplyScan::Oversize, capacity, 0};
    if (const size_t junk = NotALead(bytes, got); junk > 0) return {ReplyScan::Skip, 0, junk};
    const size_t whole = proto::FrameSizeAtHead(bytes, got);
    if (whole == proto::kFrameHeadMissing) return {ReplyScan::More, proto::kFrameHead, 0};
    // A5 A5 with a length no frame has: not a frame's start; look again one byte on.
    if (whole < proto::WholeFrameSize(proto::kMinLength)) return {ReplyScan::Skip, 0, 1};
    if (request.addressed && proto::ReadLe16(bytes + proto::kAddressOffset) != request.address) {
        // Another terminal's frame is skipped whole once its checksum shows it
        // is one; lead bytes that only seemed to start a frame (noise ending
        // in A5, a frame that cannot be checked, or one that never ends) are
        // passed over one byte at a time, so a reply behind them is found.
        if (whole > capacity) return {ReplyScan::Skip, 0, 1};
        if (got < whole)
            return final ? ReplyScan{ReplyScan::Skip, 0, 1} : ReplyScan{ReplyScan::More, whole, 0};
        return {ReplyScan::Skip, 0, proto::FrameChecksumOk(bytes, whole) ? whole : 1};
    }
    // A frame of the terminal's own, when the caller hands such frames on: a
    // checked one is passed whole; one that cannot be checked here (longer
    // than capacity) is passed as its length says, the rest of it as it
    // comes, and whoever takes it judges its checksum.
    if (request.handOn && got > proto::kCommandOffset &&
        proto::IsTerminalInitiated(bytes[proto::kCommandOffset])) {
        if (whole > capacity) return {ReplyScan::Pass, whole, got < whole ? got : whole};
        if (got < whole)
            return final ? ReplyScan{ReplyScan::Skip, 0, 1} : ReplyScan{ReplyScan::More, whole, 0};
        return proto::FrameChecksumOk(bytes, whole) ? ReplyScan{ReplyScan::Pass, whole, whole}
                                                    : ReplyScan{ReplyScan::Skip, 0, 1};
    }
    if (whole > capacity)
        return got >= capacity ? ReplyScan{ReplyScan::Oversize, capacity, 0}
                               : ReplyScan{ReplyScan::More, capacity, 0};
    if (got < whole) return {ReplyScan::More, whole, 0};
    return {ReplyScan::Complete, whole, 0};
}

ReplyFor RequestAddress(const uint8_t* request, size_t size) {
    if (request == nullptr || size < proto::kOverheadBytes || request[0] != proto::kLeadByte ||
        request[1] != proto::kLeadByte ||
        proto::WholeFrameSize(proto::FrameLength(request)) != size)
        return {};
    return {true, proto::ReadLe16(request + proto::kAddressOffset)};
}

} // namespace velk::net
