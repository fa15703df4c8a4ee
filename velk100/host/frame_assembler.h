// Turns a stream of received bytes into whole terminal frames.
// - Bytes before a lead pair A5 A5 are skipped.
// - A header whose length field is below 3, or would make the frame longer
//   than the assembler's bound (by default the 3000 bytes the session keeps
//   of a reply), is noise: scanning resumes one byte after its first lead byte.
// - A frame is handed on once all its length + 6 bytes are in, whatever its
//   checksum (ChecksumOk judges it) - unless a frame with a sound checksum
//   begins inside it and is already complete, which shows the first start was
//   noise. So a stray lead byte or a false length holds the stream back only
//   until the next sound frame is in, and never for more than the bound.
// Pure: no OS calls, no allocation after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::host {

class FrameAssembler {
  public:
    // The largest frame the session's reply buffer holds.
    static constexpr size_t kDefaultMaxFrame = 3000;
    static constexpr size_t kMinFrame = 9;

    explicit FrameAssembler(size_t maxFrame = kDefaultMaxFrame);

    // Appends bytes and calls onFrame(const uint8_t* frame, size_t size) for
    // every whole frame they complete, in order. The frame pointer is valid
    // only during the call.
    template <class OnFrame> void Feed(const uint8_t* bytes, size_t count, OnFrame&& onFrame) {
        while (count > 0) {
            const size_t room = buf_.size() - used_;
            const size_t take = count < room ? count : room;
            Append(bytes, take);
            bytes += take;
            count -= take;
            size_t frameSize = 0;
            while ((frameSize = Scan()) != 0) {
                onFrame(static_cast<const uint8_t*>(buf_.data()), frameSize);
                Drop(frameSize);
            }
        }
    }

    // Forgets a partly received frame (for instance after a silence on the line).
    void Reset() { used_ = 0; }
    // Bytes held back waiting for the rest of a frame.
    size_t Pending() const { return used_; }
    size_t MaxFrame() const { return buf_.size(); }

    // True when a whole frame's checksum matches its command byte and payload.
    static bool ChecksumOk(const uint8_t* frame, size_t size);

  private:
    void Append(const uint8_t* bytes, size_t count);
    // Discards noise at the front; returns the size of a whole frame that now
    // starts the buffer, or 0 when more bytes are needed.
    size_t Scan();
    // Size of a plausible frame header at `at`, or 0.
    size_t FrameAt(size_t at) const;
    // Offset (after the front) of a complete frame with a sound checksum that
    // begins before `limit`, or 0.
    size_t GoodFrameAfterStart(size_t limit) const;
    void Drop(size_t count);

    std::vector<uint8_t> buf_;
    size_t used_ = 0;
};

} // namespace velk::host
