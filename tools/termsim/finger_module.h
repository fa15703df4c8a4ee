// The terminal's fingerprint module: a sensor that a finger is on or off, an
// image buffer, two character buffers and a template library of pages. It
// takes module instructions with their parameters and answers with a
// confirmation code and, for a search, the page found and a score. A
// template is uploaded as data packets. Pure: no OS calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velk::termsim {

// Confirmation codes the module gives.
constexpr uint8_t kFingerOk = 0x00;
constexpr uint8_t kFingerBadPacket = 0x01;    // parameters missing or out of range
constexpr uint8_t kFingerNoFinger = 0x02;     // nothing on the sensor
constexpr uint8_t kFingerNotFound = 0x09;     // search found no matching page
constexpr uint8_t kFingerMergeFailed = 0x0A;  // the two character buffers are of different fingers
constexpr uint8_t kFingerBadPage = 0x0B;      // page beyond the library
constexpr uint8_t kFingerUploadFailed = 0x0D; // the character buffer is empty
constexpr uint8_t kFingerBadPassword = 0x13;
constexpr uint8_t kFingerNoImage = 0x15; // no image to generate characteristics from

class FingerModule {
  public:
    static constexpr size_t kTemplateBytes = 512;
    static constexpr size_t kUploadChunk = 128;
    static constexpr uint16_t kPages = 1000;
    static constexpr int kBuffers = 2;

    using Template = std::array<uint8_t, kTemplateBytes>;

    // The template a finger gives; every capture of the same finger gives it.
    static Template TemplateOf(uint32_t finger);

    void PlaceFinger(uint32_t finger) {
        finger_ = finger;
        away_.reset();
        liftAfterImage_ = false;
    }
    void LiftFinger() {
        finger_.reset();
        away_.reset();
        liftAfterImage_ = false;
    }
    // A person who does as an enrolling host asks: lays the finger on, lifts
    // it after each image taken, and lays it again once the module has seen
    // the sensor empty. Ends with PlaceFinger or LiftFinger.
    void PresentFinger(uint32_t finger) {
        PlaceFinger(finger);
        liftAfterImage_ = true;
    }
    bool FingerOn() const { return finger_.has_value(); }
    // The module's password and the one the terminal sends for a check.
    void SetPasswords(uint32_t module, uint32_t terminal) {
        password_ = module;
        terminalPassword_ = terminal;
    }
    // Back to an empty sensor, buffers and library, passwords 0.
    void Reset() { *this = FingerModule(); }

    // Carries out one instruction. extra receives the bytes behind the
    // confirmation code (a search's page and score, both high byte first).
    uint8_t Execute(uint8_t instruction, const uint8_t* params, size_t size,
                    std::vector<uint8_t>& extra);
    // The template in character buffer `buffer` (1 or 2), or kFingerBadPacket /
    // kFingerUploadFailed when there is none to upload.
    uint8_t Upload(uint8_t buffer, Template& out) const;

    // The 8 bytes of the last fingerprint card written through the terminal.
    std::array<uint8_t, 8>& Card() { return card_; }

    size_t TemplateCount() const { return library_.size(); }
    std::optional<uint32_t> PageFinger(uint16_t page) const;

  private:
    struct Characteristics {
        bool valid = false;
        uint32_t finger = 0;
    };
    uint8_t GetImage();
    uint8_t GenChar(const uint8_t* p, size_t n);
    uint8_t RegModel();
    uint8_t StoreChar(const uint8_t* p, size_t n);
    uint8_t Search(const uint8_t* p, size_t n, std::vector<uint8_t>& extra);
    static int BufferIndex(uint8_t id) { return id >= 1 && id <= kBuffers ? id - 1 : -1; }

    std::optional<uint32_t> finger_;
    std::optional<uint32_t> away_; // PresentFinger's finger while lifted
    bool liftAfterImage_ = false;
    std::optional<uint32_t> image_;
    std::array<Characteristics, kBuffers> buffers_{};
    std::map<uint16_t, uint32_t> library_; // page -> finger of the stored template
    uint32_t password_ = 0;
    uint32_t terminalPassword_ = 0;
    std::array<uint8_t, 8> card_{};
};

} // namespace velk::termsim
