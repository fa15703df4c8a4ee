#include "frames/frame_assembler.h"

#include "frames/frame.h"

#include <algorithm>
#include <cstring>

namespace velk::proto {

namespace {
constexpr size_t kHeaderSize = kFrameHead; // lead bytes, address, length
} // namespace

// The tables start small and grow (up to the bound) when a header claims a
// longer frame than they hold, so a bound of 64 KiB costs memory only once
// such a frame is on its way. The byte buffer holds twice the table size, so
// compacting (which keeps the last table size's worth) costs a bounded share
// of every byte taken.
FrameAssembler::FrameAssembler(size_t maxFrame)
    : max_(std::max(maxFrame, kMinFrame)), cap_(std::min(max_, kInitialTable)), buf_(2 * cap_),
      sums_(2 * cap_ + 1), ends_(cap_, kNone), link_(cap_, kNone), endOf_(cap_, 0),
      open_(cap_ + kHeaderSize) {}

void FrameAssembler::Grow(size_t frameSize) {
    size_t cap = cap_;
    while (cap < frameSize)
        cap *= 2;
    cap = std::min(cap, max_);
    buf_.resize(2 * cap);
    sums_.resize(2 * cap + 1);
    // The starts still waiting for their end (the end may be the byte just
    // taken) go into tables of the new size, in stream order.
    std::vector<uint64_t> ends(cap, kNone), link(cap, kNone), endOf(cap, 0),
        open(cap + kHeaderSize);
    size_t count = 0;
    for (size_t i = 0; i < openCount_; ++i) {
        const uint64_t s = open_[(openHead_ + i) % open_.size()];
        const uint64_t end = endOf_[s % cap_];
        if (s < from_ || end + 1 < next_) continue;
        link[s % cap] = ends[end % cap];
        ends[end % cap] = s;
        endOf[s % cap] = end;
        open[count++] = s;
    }
    ends_ = std::move(ends);
    link_ = std::move(link);
    endOf_ = std::move(endOf);
    open_ = std::move(open);
    openHead_ = 0;
    openCount_ = count;
    cap_ = cap;
}

void FrameAssembler::Reset() {
    from_ = next_;
    openCount_ = 0;
    openHead_ = 0;
}

size_t FrameAssembler::Pending() const {
    uint64_t first = next_;
    for (size_t i = 0; i < openCount_; ++i) {
        const uint64_t s = open_[(openHead_ + i) % open_.size()];
        if (s >= from_ && endOf_[s % cap_] >= next_) {
            first = s;
            break;
        }
    }
    // A lead byte or pair near the end whose header is not all in yet.
    const uint64_t tail = std::max(from_, next_ >= kHeaderSize - 1 ? next_ - (kHeaderSize - 1) : 0);
    for (uint64_t t = tail; t < first; ++t) {
        if (At(t) == kLeadByte && (t + 1 == next_ || At(t + 1) == kLeadByte)) {
            first = t;
            break;
        }
    }
    return static_cast<size_t>(next_ - first);
}

bool FrameAssembler::Push(uint8_t byte, size_t& size) {
    // Starts whose end has passed, or that lie behind the last frame, are done.
    while (openCount_ > 0) {
        const uint64_t s = open_[openHead_];
        if (s >= from_ && endOf_[s % cap_] >= next_) break;
        openHead_ = (openHead_ + 1) % open_.size();
        --openCount_;
    }

    if (Index(next_) == buf_.size()) {
        // Only the last cap_ - 1 bytes can still begin a frame that ends later.
        const uint64_t keepFrom = next_ - (cap_ - 1);
        const size_t keep = static_cast<size_t>(next_ - keepFrom);
        std::memmove(buf_.data(), buf_.data() + Index(keepFrom), keep);
        std::memmove(sums_.data(), sums_.data() + Index(keepFrom), (keep + 1) * sizeof(uint16_t));
        base_ = keepFrom;
    }
    const size_t i = Index(next_);
    buf_[i] = byte;
    sums_[i + 1] = static_cast<uint16_t>(sums_[i] + byte);
    const uint64_t e = next_++;

    // The header of a frame beginning at e - 5 is now whole.
    if (e >= kHeaderSize - 1) {
        const uint64_t s = e - (kHeaderSize - 1);
        if (s >= from_ && At(s) == kLeadByte && At(s + 1) == kLeadByte) {
            const size_t length = ReadLe16(&buf_[Index(s + kLengthOffset)]);
            const size_t frameSize = WholeFrameSize(length);
            if (length >= kMinLength && frameSize <= max_) {
                if (frameSize > cap_) Grow(frameSize);
                const uint64_t end = s + frameSize - 1;
                link_[s % cap_] = ends_[end % cap_];
                ends_[end % cap_] = s;
                endOf_[s % cap_] = end;
                open_[(openHead_ + openCount_) % open_.size()] = s;
                ++openCount_;
            }
        }
    }

    // Frames whose claimed end is this byte: the longest sound one wins.
    uint64_t best = kNone;
    for (uint64_t s = ends_[e % cap_]; s != kNone; s = link_[s % cap_]) {
        if (s < from_ || s >= best) continue;
        // Command byte and payload lie in [s + 6, e - 1); the checksum behind them.
        const auto sum = static_cast<uint16_t>(sums_[Index(e - 1)] - sums_[Index(s + 6)]);
        const uint16_t stored = ReadLe16(&buf_[Index(e - 1)]);
        if (sum == stored) best = s;
    }
    ends_[e % cap_] = kNone;
    if (best == kNone) return false;
    frameStart_ = best;
    frameAt_ = Index(best);
    size = static_cast<size_t>(e - best + 1);
    from_ = e + 1;
    return true;
}

bool FrameAssembler::ChecksumOk(const uint8_t* frame, size_t size) {
    return FrameChecksumOk(frame, size);
}

} // namespace velk::proto
