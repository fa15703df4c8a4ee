// Turns a stream of received bytes into whole terminal frames.
//
// A frame is handed on the moment its last byte arrives, when it is sound:
// lead bytes A5 A5, a length field of at least 3 that keeps the frame within
// the assembler's bound (by default the 3000 bytes the session keeps of a
// reply), and a checksum that matches its command byte and payload. Where
// several sound frames could be read from overlapping bytes, the one that
// ends first is taken (of those ending on the same byte, the longest) and
// scanning goes on behind it. Everything else is noise: bytes before a lead
// pair, stray lead bytes, false or cut headers, frames with a wrong checksum.
//
// What follows from that:
// - the output depends only on the bytes, never on how they were cut into
//   pieces, and a sound frame is never held back: a stray lead byte or a
//   false length in front of it cannot delay it;
// - a sound frame is lost only where it overlaps a sound frame that ended
//   earlier (two frames on a line never overlap, so one of them was noise;
//   a frame carried inside another frame's payload is the one taken);
// - frames with a wrong checksum are never handed on (a damaged reply is
//   simply not a reply).
//
// Every byte costs a bounded amount of work (checksums come from running
// sums, each possible frame start is judged once, when its claimed end
// arrives), so the cost is linear in the stream whatever the chunking.
// Pure: no OS calls. Its tables are sized for frames of up to 1024 bytes
// at first and grow, up to the bound, the first time a longer frame is
// claimed; nothing else allocates after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::proto {

class FrameAssembler {
  public:
    // The largest frame the session's reply buffer holds.
    static constexpr size_t kDefaultMaxFrame = 3000;
    static constexpr size_t kMinFrame = 9;

    explicit FrameAssembler(size_t maxFrame = kDefaultMaxFrame);

    // Appends bytes and calls onFrame(const uint8_t* frame, size_t size) for
    // every sound frame they complete, in stream order. The frame pointer is
    // valid only during the call; Offset() then tells where the frame began.
    // onFrame must not feed this assembler.
    template <class OnFrame> void Feed(const uint8_t* bytes, size_t count, OnFrame&& onFrame) {
        for (size_t i = 0; i < count; ++i) {
            size_t size = 0;
            if (Push(bytes[i], size)) {
                onFrame(static_cast<const uint8_t*>(buf_.data() + frameAt_), size);
                frameStart_ = UINT64_MAX;
            }
        }
    }

    // Forgets the bytes held back (a partly received frame, for instance).
    void Reset();
    // Bytes held back because they may still begin a frame.
    size_t Pending() const;
    size_t MaxFrame() const { return max_; }
    // Bytes fed so far. During onFrame: the stream position (from 0) at which
    // the frame being handed on began.
    uint64_t Offset() const { return frameStart_ != UINT64_MAX ? frameStart_ : next_; }

    // True when a whole frame's checksum matches its command byte and payload.
    static bool ChecksumOk(const uint8_t* frame, size_t size);

  private:
    static constexpr uint64_t kNone = UINT64_MAX;

    // Takes one byte; true when it completes a sound frame, which then lies at
    // buf_[frameAt_] with `size` bytes.
    bool Push(uint8_t byte, size_t& size);
    size_t Index(uint64_t pos) const { return static_cast<size_t>(pos - base_); }
    uint8_t At(uint64_t pos) const { return buf_[Index(pos)]; }

    static constexpr size_t kInitialTable = 1024;
    // Makes the tables hold frames of frameSize bytes (at most max_).
    void Grow(size_t frameSize);

    size_t max_;
    size_t cap_; // the tables' size: the longest frame they hold now
    // Bytes from stream position base_ up to next_ (exclusive); only the last
    // cap_ of them can still belong to a frame.
    std::vector<uint8_t> buf_;
    std::vector<uint16_t> sums_; // sums_[i]: running sum of buf_[0..i), modulo 65536
    uint64_t base_ = 0;
    uint64_t next_ = 0; // stream position of the next byte
    uint64_t from_ = 0; // no frame may begin before this (behind the last frame)
    // Possible frame starts waiting for their claimed end: ends_[e % cap_] is
    // the first start ending at e, link_[s % cap_] the next with the same end.
    std::vector<uint64_t> ends_;
    std::vector<uint64_t> link_;
    std::vector<uint64_t> endOf_; // endOf_[s % cap_]: the claimed end of start s
    // The same starts in stream order, to tell what is still held.
    std::vector<uint64_t> open_;
    size_t openHead_ = 0;
    size_t openCount_ = 0;
    uint64_t frameStart_ = kNone;
    size_t frameAt_ = 0;
};

} // namespace velk::proto
