#include "frame_assembler.h"

#include "protocol/frame.h"

#include <cstring>

namespace velk::host {

namespace {
constexpr size_t kHeaderSize = 6; // lead bytes, address, length
} // namespace

FrameAssembler::FrameAssembler(size_t maxFrame)
    : buf_(maxFrame < kMinFrame ? kMinFrame : maxFrame) {}

void FrameAssembler::Append(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    std::memcpy(buf_.data() + used_, bytes, count);
    used_ += count;
}

void FrameAssembler::Drop(size_t count) {
    if (count >= used_) {
        used_ = 0;
        return;
    }
    std::memmove(buf_.data(), buf_.data() + count, used_ - count);
    used_ -= count;
}

size_t FrameAssembler::FrameAt(size_t at) const {
    if (at + kHeaderSize > used_ || buf_[at] != proto::kLeadByte ||
        buf_[at + 1] != proto::kLeadByte)
        return 0;
    const size_t length = proto::FrameLength(buf_.data() + at);
    const size_t size = length + 6;
    if (length < proto::kMinLength || size > buf_.size()) return 0;
    return size;
}

size_t FrameAssembler::GoodFrameAfterStart(size_t limit) const {
    for (size_t at = 1; at + 1 < limit; ++at) {
        const size_t size = FrameAt(at);
        if (size != 0 && at + size <= used_ && ChecksumOk(buf_.data() + at, size)) return at;
    }
    return 0;
}

size_t FrameAssembler::Scan() {
    for (;;) {
        // Find a lead pair at the front.
        size_t start = 0;
        while (start < used_ && !(buf_[start] == proto::kLeadByte &&
                                  (start + 1 >= used_ || buf_[start + 1] == proto::kLeadByte)))
            ++start;
        if (start > 0) Drop(start);
        if (used_ < kHeaderSize) return 0;
        const size_t size = FrameAt(0);
        if (size == 0) {
            Drop(1); // not a frame start after all; rescan from the next byte
            continue;
        }
        const bool whole = used_ >= size;
        if (whole && ChecksumOk(buf_.data(), size)) return size;
        // Still waiting, or whole with a wrong checksum: when a sound frame
        // starts further on, this start was noise (a stray lead byte, say).
        if (const size_t next = GoodFrameAfterStart(whole ? size : used_); next != 0) {
            Drop(next);
            continue;
        }
        return whole ? size : 0;
    }
}

bool FrameAssembler::ChecksumOk(const uint8_t* frame, size_t size) {
    return proto::FrameChecksumOk(frame, size);
}

} // namespace velk::host
