/*
 * Implements one simulated terminal: the constructor fills the 256-entry handler table, and
 * HandleFrame checks a request frame, dispatches it on its command byte and frames what the
 * handler put in its Reply. Reply buffers the payload with a fixed capacity. SendLater builds
 * frames the terminal sends unasked and queues them until TakeLater hands them over. Print formats
 * one line for the optional printer.
 */
#include "terminal.h"

#include "frames/frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velk::termsim {

void Reply::Append(const uint8_t* data, size_t n) {
    // Append keeps only what fits in kMaxPayload; e.g. 10 bytes with 4 left keeps 4, size_ reaches
    // 2994, and the rest is dropped without notice.
    const size_t room = bytes_.size() - size_;
    if (n > room) n = room;
    if (n > 0) std::memcpy(bytes_.data() + size_, data, n);
    size_ += n;
}

// Each Register call fills its own command bytes; a later call on the same byte replaces the
// earlier handler, so this order decides which one wins.
Terminal::Terminal(uint16_t address, const MifareCard& card) : address_(address), card_(card) {
    RegisterCardCommands(*this);
    RegisterLedCommands(*this);
    RegisterFingerCommands(*this);
    RegisterRecordCommands(*this);
    RegisterConfigCommands(*this);
    RegisterListCommands(*this);
}

void Terminal::SendLater(uint8_t command, const uint8_t* payload, size_t size) {
    std::vector<uint8_t> frame(proto::FrameSize(size));
    // The frame is queued only when BuildFrame returns a nonzero size; otherwise it is dropped.
    if (proto::BuildFrame(frame.data(), frame.size(), address_, command, payload, size) != 0)
        later_.push_back(std::move(frame));
}

std::vector<std::vector<uint8_t>> Terminal::TakeLater() {
    // The exchange leaves later_ empty, so each queued frame is handed over once.
    return std::exchange(later_, {});
}

void Terminal::Register(uint8_t command, Handler handler) {
    handlers_[command] = std::move(handler);
}

void Terminal::Print(const char* format, ...) const {
    if (printer_ == nullptr) return;
    char line[256];
    va_list args;
    va_start(args, format);
    // Lines longer than 255 characters are cut short by vsnprintf.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printer_(line, printerContext_);
}

size_t Terminal::HandleFrame(const uint8_t* frame, size_t size, uint8_t* out, size_t capacity,
                             bool network) {
    // Checked before any field of the frame is read.
    if (!proto::FrameChecksumOk(frame, size)) {
        Print("ignored a frame of %zu bytes: wrong checksum or length", size);
        return 0;
    }
    Request req;
    req.address = proto::ReadLe16(frame + proto::kAddressOffset);
    req.command = frame[proto::kCommandOffset];
    req.payload = frame + proto::kPayloadOffset;
    // The payload length is the frame's length field less kMinLength.
    req.size = proto::FrameLength(frame) - proto::kMinLength;
    req.network = network;
    if (req.address != address_) {
        Print("ignored command 0x%02X for address %u", req.command, req.address);
        return 0;
    }
    // handlers_ has 256 entries, so any command byte indexes it.
    const Handler& handler = handlers_[req.command];
    if (!handler) {
        Print("ignored unknown command 0x%02X", req.command);
        return 0;
    }
    Reply reply;
    handler(*this, req, reply);
    // Only a handler that called Silent() goes unanswered here; otherwise the size BuildFrame
    // returns is the result.
    if (reply.IsSilent()) return 0;
    return proto::BuildFrame(out, capacity, address_, req.command, reply.Data(), reply.Size());
}

} // namespace velk::termsim
