// The host side of serial replies in one piece: feed it the bytes of every
// WM_HOST_DATA message; it assembles whole frames and posts each reply to the
// session window under the host window, which ends the command's wait.
// Frames that terminals send on their own (real-time records and the like)
// are not posted: the library would only hand them back, and their arrival
// would end a running command's wait without its reply. They go to the frame
// handler only.
#pragma once

#include "frame_assembler.h"
#include "velk100.h"

#include <cstddef>
#include <cstdint>

namespace velk::host {

class ReplyRouter {
  public:
    enum class Route { PostedToSession, NotPosted, TerminalInitiated };
    // Told about every whole frame, after it was routed.
    using FrameHandler = void (*)(const uint8_t* frame, size_t size, Route route, void* context);

    explicit ReplyRouter(VelkWnd hostWnd, size_t maxFrame = FrameAssembler::kDefaultMaxFrame);

    void SetFrameHandler(FrameHandler handler, void* context) {
        handler_ = handler;
        context_ = context;
    }
    // Bytes of one WM_HOST_DATA message (the caller still frees the block).
    void OnHostData(const uint8_t* bytes, size_t count);
    void Reset() { assembler_.Reset(); }

    size_t FramesPosted() const { return posted_; }

  private:
    void Deliver(const uint8_t* frame, size_t size);

    VelkWnd host_;
    FrameAssembler assembler_;
    FrameHandler handler_ = nullptr;
    void* context_ = nullptr;
    size_t posted_ = 0;
};

} // namespace velk::host
