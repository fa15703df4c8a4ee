// Reply assembly, the session's side: the frame assembler run over every
// block the serial line delivers, and a short memory of the frames it found.
// A host that still assembles frames itself and posts each one back as
// WM_SESSION_FRAME posts frames the session has already handled; the memory
// recognises them as duplicates, so they neither end a later command's wait
// nor replace its reply. Pure: no OS calls.
#pragma once

#include "frames/frame_assembler.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk {

class ReplyAssembly {
  public:
    // Frames assembled and not yet posted back that are remembered; a host
    // that posts frames back runs a few behind at most.
    static constexpr size_t kRemembered = 64;

    ReplyAssembly();

    // Feeds received bytes; calls onFrame(const uint8_t* frame, size_t size)
    // for every whole, sound frame they complete, in order, and remembers it.
    // Any frame the line can carry is found (not only the 3000 bytes the
    // session keeps of a reply).
    template <class OnFrame> void Feed(const uint8_t* bytes, size_t count, OnFrame&& onFrame) {
        assembler_.Feed(bytes, count, [&](const uint8_t* frame, size_t size) {
            Remember(frame, size);
            onFrame(frame, size);
        });
    }

    // True when a frame the host posted is one this assembly already found
    // and had not been matched yet; it is then matched, and so are the
    // frames found before it (a host that skipped them will not post them).
    bool TakeDuplicate(const uint8_t* frame, size_t size);

    // Forgets a partly received frame (a new line); the memory of found
    // frames stays.
    void ResetStream() { assembler_.Reset(); }
    // Forgets everything: a partial frame and the frames found.
    void Reset() {
        assembler_.Reset();
        first_ = 0;
        count_ = 0;
    }

    static uint64_t Fingerprint(const uint8_t* frame, size_t size);

  private:
    struct Found {
        uint64_t fingerprint;
        size_t size;
    };
    void Remember(const uint8_t* frame, size_t size);

    proto::FrameAssembler assembler_;
    std::array<Found, kRemembered> found_{};
    size_t first_ = 0; // oldest unmatched entry
    size_t count_ = 0;
};

} // namespace velk
