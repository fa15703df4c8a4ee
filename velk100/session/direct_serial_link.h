// The serial line of a session driven on its caller's thread: the request is
// written and the reply read on that thread, with no window, worker thread or
// queue in between. Every byte read goes through the link's frame assembler;
// during a wait the first frame from the request's terminal address that is
// no terminal-initiated frame is the reply, and every other frame goes to the
// sink. Between commands the bytes stay with the system until Poll (or the
// next exchange) reads them, so none is lost. Replies are always assembled
// here and nothing pauses for a fixed time. The sink is the host's code: when
// it stops the line (or opens it anew), reading ends at once and the exchange
// gives VELK_NOT_WRITTEN, or Poll -1, with the reason saying the host did it.
#pragma once

#include "session/link.h"

#include <memory>

namespace velk {

namespace os {
class SerialDevice;
}
namespace proto {
class FrameAssembler;
}
class SerialLink;

// What the default session's window adapter adds to the engine. bytes takes
// every byte read, as read: the adapter cuts them into the blocks the host
// receives and hands each block back (FeedDelivered), so frames (the reply
// among them) are found only in bytes handed on, as through the threads.
// dueMs: milliseconds until gathered bytes are due by the read interval (-1
// none). pump runs while the exchange waits (once the request is out, then
// whenever the line stays quiet for kPumpSliceMs or bytes fall due): it hands
// on what is due and runs the caller's messages, and returns true when the
// host handed the reply in itself (posted back, already in the reply buffer).
struct LineTap {
    static constexpr int kPumpSliceMs = 10;
    void (*bytes)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    int (*dueMs)(void* context) = nullptr;
    bool (*pump)(void* context) = nullptr;
    void* context = nullptr;
};

class DirectSerialLink final : public SerialLine {
  public:
    explicit DirectSerialLink(const FrameSink& sink);
    ~DirectSerialLink() override;
    DirectSerialLink(const DirectSerialLink&) = delete;
    DirectSerialLink& operator=(const DirectSerialLink&) = delete;

    int32_t Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                     FrameBuffer& reply) override;
    // The same exchange on a device opened elsewhere and handed over for its
    // length (the port object's line), every byte and frame shown to tap.
    // lineFailed: set when the line failed or hung up during it.
    int32_t ExchangeOn(std::shared_ptr<os::SerialDevice> device, const LineTap& tap,
                       const uint8_t* request, int32_t size, uint32_t waitMs, FrameBuffer& reply,
                       bool& lineFailed);
    // Bytes the tap has handed on: their frames are found now.
    void FeedDelivered(const uint8_t* bytes, size_t count);
    int32_t Poll(int timeoutMs) override;
    int Fd() const override;

    int32_t Open(const char* port, const char* settings) override;
    int32_t Close() override;
    int32_t Write(const uint8_t* data, int32_t count, uint32_t waitMs) override;
    void SetReadInterval(uint32_t) override {}
    // Reply assembly and frame-end delivery are always on here.
    int32_t SetOption(int32_t option, bool on) override;
    int32_t GetOption(int32_t option) const override;
    void SetNoFixedPauses(bool) override {}

  private:
    // Reads once from the line (up to timeoutMs) and assembles: the byte
    // count, 0 when none came, -1 when the line failed or the sink stopped
    // it or opened it anew.
    int ReadLine(int timeoutMs);
    // The reason reading ended: the line failed, or (generation changed) the
    // host stopped it or opened it anew.
    void SetLineLost(const char* during, uint64_t generation) const;
    void OnFrame(const uint8_t* frame, size_t size);
    void Deliver(const uint8_t* frame, size_t size);

    FrameSink sink_;
    LineTap tap_;
    std::unique_ptr<SerialLink> line_;
    std::unique_ptr<proto::FrameAssembler> frames_;
    int32_t delivered_ = 0;
    uint64_t generation_ = 0; // counts every open and close of the line
    // The exchange under way: its terminal, where its reply goes, whether it came.
    FrameBuffer* reply_ = nullptr;
    AwaitedTerminal awaited_;
    bool replied_ = false;
};

} // namespace velk
