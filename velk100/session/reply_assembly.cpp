/*
 * Remembers, in a ring, the fingerprint and size of each frame the assembler completes. Feed
 * records a frame before the caller's handler sees it. TakeDuplicate searches oldest first and, on
 * a match, drops that entry and all older ones.
 */
#include "session/reply_assembly.h"

#include "frames/frame.h"

namespace velk {

ReplyAssembly::ReplyAssembly() : assembler_(proto::kMaxFrameSize) {}

// FNV-1a over the frame's bytes.
uint64_t ReplyAssembly::Fingerprint(const uint8_t* frame, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= frame[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

void ReplyAssembly::Remember(const uint8_t* frame, size_t size) {
    const Found f{Fingerprint(frame, size), size};
    if (count_ == kRemembered) { // the oldest goes: that host is not posting back
        first_ = (first_ + 1) % kRemembered;
        --count_;
    }
    found_[(first_ + count_) % kRemembered] = f;
    ++count_;
}

bool ReplyAssembly::TakeDuplicate(const uint8_t* frame, size_t size) {
    if (frame == nullptr || size == 0 || count_ == 0) return false;
    const uint64_t fingerprint = Fingerprint(frame, size);
    for (size_t i = 0; i < count_; ++i) {
        const Found& f = found_[(first_ + i) % kRemembered];
        if (f.size != size || f.fingerprint != fingerprint) continue;
        // The matching entry i and all older ones go: with first_ 62, count_ 5 and i 1, first_
        // becomes 0 and count_ 3.
        first_ = (first_ + i + 1) % kRemembered;
        count_ -= i + 1;
        return true;
    }
    return false;
}

} // namespace velk
