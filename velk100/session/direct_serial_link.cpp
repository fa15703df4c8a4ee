// The serial line driven on its caller's thread (see direct_serial_link.h).
#include "session/direct_serial_link.h"

#include "frames/frame_assembler.h"
#include "os/last_error.h"
#include "serial/port_link.h"
#include "serial/serial_link.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace velk {

namespace {
constexpr size_t kChunkBytes = 4096; // read at once from the line
} // namespace

DirectSerialLink::DirectSerialLink(const FrameSink& sink)
    : sink_(sink), line_(std::make_unique<SerialLink>()),
      frames_(std::make_unique<proto::FrameAssembler>(proto::kMaxFrameSize)) {}

DirectSerialLink::~DirectSerialLink() = default;

void DirectSerialLink::Deliver(const uint8_t* frame, size_t size) {
    ++delivered_;
    if (sink_.deliver != nullptr) sink_.deliver(sink_.context, frame, size);
}

void DirectSerialLink::OnFrame(const uint8_t* frame, size_t size) {
    const bool reply =
        reply_ != nullptr && !replied_ && !IsHostFrame(frame, size) && awaited_.Sent(frame, size);
    if (!reply) {
        Deliver(frame, size);
        return;
    }
    // A frame longer than the buffer keeps its first bytes; its count then
    // disagrees with its length field, so the reply checks report it.
    const uint32_t kept =
        size < FrameBuffer::kCapacity ? static_cast<uint32_t>(size) : FrameBuffer::kCapacity;
    std::memcpy(reply_->bytes, frame, kept);
    reply_->count = kept;
    replied_ = true;
}

int DirectSerialLink::ReadLine(int timeoutMs) {
    uint8_t chunk[kChunkBytes];
    const ssize_t n = line_->Read(chunk, sizeof chunk, timeoutMs);
    if (n <= 0) return static_cast<int>(n);
    if (tap_.bytes != nullptr) {
        tap_.bytes(tap_.context, chunk, static_cast<size_t>(n));
        return static_cast<int>(n);
    }
    // One byte at a time, so that once the host's frame handler stopped the
    // line (or opened it anew), no byte of the old line is taken.
    const uint64_t generation = generation_;
    for (ssize_t i = 0; i < n && generation_ == generation; ++i)
        frames_->Feed(chunk + i, 1,
                      [this](const uint8_t* frame, size_t size) { OnFrame(frame, size); });
    return generation_ == generation ? static_cast<int>(n) : -1;
}

void DirectSerialLink::SetLineLost(const char* during, uint64_t generation) const {
    if (generation_ == generation)
        os::SetLastErrorText(std::string("the serial line failed or hung up ") + during);
    else if (line_->IsOpen())
        os::SetLastErrorText(std::string("the line was opened anew by the host (StartComm from "
                                         "the frame handler) ") +
                             during);
    else
        os::SetLastErrorText(
            std::string("the line was stopped by the host (StopComm from the frame handler) ") +
            during);
}

int32_t DirectSerialLink::Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                                   FrameBuffer& reply) {
    reply.count = 0;
    if (!line_->IsOpen() || line_->Failed()) {
        os::SetLastErrorText(line_->IsOpen() ? "the serial line failed"
                                             : "no serial port open (StartComm)");
        return VELK_NOT_WRITTEN;
    }
    if (request == nullptr || size <= 0 || size > kMaxWriteCount) return VELK_NOT_WRITTEN;

    // Bytes that came before the request are no part of its reply.
    const uint64_t generation = generation_;
    for (;;) {
        const int n = ReadLine(0);
        if (n < 0) {
            SetLineLost("before the request was sent", generation);
            return VELK_NOT_WRITTEN;
        }
        if (n == 0) break;
    }
    awaited_ = AwaitedTerminal::Of(request, static_cast<size_t>(size));
    if (!line_->Write(request, static_cast<size_t>(size), static_cast<int>(waitMs)))
        return VELK_NOT_WRITTEN;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool lineFailed = false;
    reply_ = &reply;
    replied_ = false;
    if (tap_.pump != nullptr && tap_.pump(tap_.context)) replied_ = true;
    while (!replied_) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        int64_t slice = left;
        if (tap_.pump != nullptr) slice = std::min<int64_t>(slice, LineTap::kPumpSliceMs);
        if (const int due = tap_.dueMs != nullptr ? tap_.dueMs(tap_.context) : -1; due >= 0)
            slice = std::min<int64_t>(slice, due);
        const int n = ReadLine(static_cast<int>(slice));
        if (n < 0) {
            lineFailed = true;
            break;
        }
        // The pump may hand on due bytes that hold the reply, or the host
        // may hand it in.
        if (n == 0 && !replied_ && tap_.pump != nullptr && tap_.pump(tap_.context)) replied_ = true;
    }
    reply_ = nullptr;
    if (lineFailed) {
        SetLineLost("during the wait", generation);
        return VELK_NOT_WRITTEN;
    }
    if (!replied_) {
        SetNoReplyReason(awaited_, false, waitMs);
        return VELK_NO_REPLY;
    }
    return VELK_OK;
}

void DirectSerialLink::FeedDelivered(const uint8_t* bytes, size_t count) {
    frames_->Feed(bytes, count,
                  [this](const uint8_t* frame, size_t size) { OnFrame(frame, size); });
}

int32_t DirectSerialLink::ExchangeOn(std::shared_ptr<os::SerialDevice> device, const LineTap& tap,
                                     const uint8_t* request, int32_t size, uint32_t waitMs,
                                     FrameBuffer& reply, bool& lineFailed) {
    line_->Attach(std::move(device));
    // A frame begun on the line before the hand-over is no frame of this one.
    frames_->Reset();
    tap_ = tap;
    const int32_t r = Exchange(request, size, waitMs, reply);
    lineFailed = line_->Failed();
    tap_ = LineTap{};
    line_->Detach();
    return r;
}

int32_t DirectSerialLink::Poll(int timeoutMs) {
    if (!line_->IsOpen() || line_->Failed()) {
        os::SetLastErrorText(line_->IsOpen() ? "the serial line failed"
                                             : "no serial port open (StartComm)");
        return -1;
    }
    delivered_ = 0;
    const uint64_t generation = generation_;
    // The first read may wait; what follows it is taken without waiting.
    for (int n = ReadLine(timeoutMs); n != 0; n = ReadLine(0))
        if (n < 0) {
            SetLineLost("while polling", generation);
            return -1;
        }
    return delivered_;
}

int DirectSerialLink::Fd() const {
    return line_->Fd();
}

int32_t DirectSerialLink::Open(const char* port, const char* settings) {
    const int32_t opened = line_->Open(port, settings);
    // Bytes of an earlier line never complete a frame of this one.
    if (opened != 0) {
        ++generation_;
        frames_->Reset();
    }
    return opened;
}

int32_t DirectSerialLink::Close() {
    if (line_->IsOpen()) ++generation_;
    return line_->Close();
}

int32_t DirectSerialLink::Write(const uint8_t* data, int32_t count, uint32_t waitMs) {
    if (data == nullptr || count <= 0 || count > kMaxWriteCount) return 0;
    return line_->Write(data, static_cast<size_t>(count), static_cast<int>(waitMs)) ? 1 : 0;
}

int32_t DirectSerialLink::SetOption(int32_t option, bool on) {
    return (option == kOptionReplyAssembly || option == kOptionFrameEndDelivery) && on ? 1 : 0;
}

int32_t DirectSerialLink::GetOption(int32_t option) const {
    return option == kOptionReplyAssembly || option == kOptionFrameEndDelivery ? 1 : -1;
}

} // namespace velk
