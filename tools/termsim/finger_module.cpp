/*
 * Simulates a fingerprint module: each instruction is decoded by Execute and dispatched to a
 * handler that works on shared state. The state is the sensor (finger_ and away_), the captured
 * image, two characteristic buffers and a page library. A finger is held only as a number; the
 * 512-byte template is derived from that number on demand by TemplateOf, so every stored or
 * compared template is really a finger id. The usual enrolling order is GetImage, GenChar 1,
 * GetImage, GenChar 2, RegModel, StoreChar; Search needs a filled buffer first.
 */
#include "finger_module.h"

#include <utility>

namespace velk::termsim {

namespace {
// Instruction codes as they arrive in Execute's instruction argument; any other code answers
// kFingerBadPacket.
enum Instruction : uint8_t {
    kGetImage = 0x01,
    kGenChar = 0x02,
    kSearch = 0x04,
    kRegModel = 0x05,
    kStoreChar = 0x06,
    kEmpty = 0x0D,
    kVfyPwd = 0x13,
};

// Reads two bytes high byte first: {0x01, 0x2C} gives 300.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
} // namespace

// Deterministic: the same finger number always yields the same bytes, because nothing but the
// argument seeds the generator.
FingerModule::Template FingerModule::TemplateOf(uint32_t finger) {
    Template t{};
    // The seed is a multiply-add of the finger number; each byte below is the low byte of the
    // state after three xorshift steps.
    uint32_t x = finger * 2654435761u + 0x9E3779B9u;
    for (auto& b : t) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return t;
}

// Empty when nothing is stored at page, including a page of kPages or above.
std::optional<uint32_t> FingerModule::PageFinger(uint16_t page) const {
    const auto it = library_.find(page);
    if (it == library_.end()) return std::nullopt;
    return it->second;
}

// extra is cleared first, so only Search leaves bytes in it; a handler's parameter checks decide
// between kFingerBadPacket and its own codes.
uint8_t FingerModule::Execute(uint8_t instruction, const uint8_t* params, size_t size,
                              std::vector<uint8_t>& extra) {
    extra.clear();
    switch (instruction) {
    case kGetImage:
        return size == 0 ? GetImage() : kFingerBadPacket;
    case kGenChar:
        return GenChar(params, size);
    case kSearch:
        return Search(params, size, extra);
    case kRegModel:
        return size == 0 ? RegModel() : kFingerBadPacket;
    case kStoreChar:
        return StoreChar(params, size);
    case kEmpty:
        if (size != 0) return kFingerBadPacket;
        library_.clear();
        return kFingerOk;
    // The parameter bytes are not read here; only the two stored passwords are compared.
    case kVfyPwd:
        // The terminal adds its own password before the command reaches the module.
        return terminalPassword_ == password_ ? kFingerOk : kFingerBadPassword;
    default:
        return kFingerBadPacket;
    }
}

// With liftAfterImage_ set, the calls alternate: Ok (finger moves to away_), NoFinger (finger laid
// again), Ok, and so on, as an enrolling host sees a lift between captures.
uint8_t FingerModule::GetImage() {
    if (!finger_) {
        finger_ = away_; // a person who lifted the finger lays it again
        away_.reset();
        return kFingerNoFinger;
    }
    // The image is only the finger number; GenChar copies it and leaves it in place, so one image
    // can fill both buffers.
    image_ = finger_;
    if (liftAfterImage_) away_ = std::exchange(finger_, std::nullopt);
    return kFingerOk;
}

uint8_t FingerModule::GenChar(const uint8_t* p, size_t n) {
    // Only one parameter byte, the buffer id 1 or 2, is accepted.
    if (n != 1 || BufferIndex(p[0]) < 0) return kFingerBadPacket;
    if (!image_) return kFingerNoImage;
    buffers_[BufferIndex(p[0])] = {true, *image_};
    return kFingerOk;
}

// Takes no parameters; buffer 1's content wins, so merging two captures of finger 7 leaves finger
// 7 in both buffers.
uint8_t FingerModule::RegModel() {
    const auto& a = buffers_[0];
    const auto& b = buffers_[1];
    if (!a.valid || !b.valid || a.finger != b.finger) return kFingerMergeFailed;
    buffers_[1] = a; // the merged template is in both buffers
    return kFingerOk;
}

uint8_t FingerModule::StoreChar(const uint8_t* p, size_t n) {
    // Parameters: buffer id, then a page high byte first; {2, 0x03, 0xE7} stores buffer 2 at page
    // 999. An occupied page is overwritten.
    if (n != 3 || BufferIndex(p[0]) < 0) return kFingerBadPacket;
    const uint16_t page = Be16(p + 1);
    if (page >= kPages) return kFingerBadPage;
    const auto& c = buffers_[BufferIndex(p[0])];
    if (!c.valid) return kFingerBadPacket;
    library_[page] = c.finger;
    return kFingerOk;
}

// Parameters: buffer id, start page and page count, both high byte first. The lowest matching page
// in the range wins and the score is always 180.
uint8_t FingerModule::Search(const uint8_t* p, size_t n, std::vector<uint8_t>& extra) {
    // Four zero bytes are kept in extra on every failure, so a caller always gets page and score
    // bytes.
    extra.assign(4, 0);
    if (n != 5 || BufferIndex(p[0]) < 0) return kFingerBadPacket;
    const uint32_t start = Be16(p + 1);
    const uint32_t count = Be16(p + 3);
    // Both values fit in 32 bits, so the sum cannot wrap: start 999 with count 2 gives 1001 and
    // kFingerBadPage, while count 0 searches nothing and yields kFingerNotFound.
    if (start >= kPages || start + count > kPages) return kFingerBadPage;
    const auto& c = buffers_[BufferIndex(p[0])];
    if (!c.valid) return kFingerBadPacket;
    for (uint32_t page = start; page < start + count; ++page) {
        const auto it = library_.find(static_cast<uint16_t>(page));
        if (it == library_.end() || it->second != c.finger) continue;
        const uint16_t score = 180;
        extra = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page),
                 static_cast<uint8_t>(score >> 8), static_cast<uint8_t>(score)};
        return kFingerOk;
    }
    return kFingerNotFound;
}

// Not reached through Execute; the template is rebuilt from the buffer's finger number rather than
// stored.
uint8_t FingerModule::Upload(uint8_t buffer, Template& out) const {
    if (BufferIndex(buffer) < 0) return kFingerBadPacket;
    const auto& c = buffers_[BufferIndex(buffer)];
    if (!c.valid) return kFingerUploadFailed;
    out = TemplateOf(c.finger);
    return kFingerOk;
}

} // namespace velk::termsim
