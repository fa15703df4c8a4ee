// The serial line of the default session: the port engine (CComm, with its
// reader and writer threads) carries the bytes, and the session window
// receives what it reports. A command's request is queued for the writer;
// the command then pumps its thread's messages until the reply or the reply
// timer ends the wait, so the host's window procedure runs inside the wait.
//
// What counts as the reply: frames queued before the request is written are
// not replies to it; during the wait only a frame from the request's terminal
// address is the reply, and the first one is kept. A frame for the host
// (0x03, 0x19, 0x34-0x36) goes on to the host and also ends the wait. A line
// that fails during the wait ends it at once. Replies are frames the host
// posts back as WM_SESSION_FRAME, or, with reply assembly on, frames the link
// assembles from the received bytes itself (then the host's copies of them
// are dropped as duplicates).
//
// With reply assembly on, the exchange runs on the caller's thread over the
// engine handle sessions use (DirectSerialLink): the port object hands its
// line over for the exchange, the request is written and the reply read
// right there, and the bytes read go on to the host as the reader would have
// passed them (the same blocks, the read interval and frame-end delivery
// kept); no worker thread or message stands between the request and its
// reply. When the line cannot be handed over (write requests still queued)
// the exchange goes through the threads as with the option off.
#pragma once

#include "os/os.h"
#include "session/link.h"

#include <memory>

namespace velk {

namespace proto {
class FrameAssembler;
}
class CComm;
class DirectSerialLink;
class ReplyAssembly;

class WindowSerialLink final : public SerialLine {
  public:
    static constexpr uintptr_t kReplyTimerId = 10;
    // Extra time the wait allows the reply timer before it ends the wait
    // itself, so a timer that never fires cannot hold the caller forever.
    static constexpr int kTimerGraceMs = 1000;

    // sessionWnd: the session window; the port window is made under it and
    // the host window is its parent. Frames posted outside a wait land in
    // lastReply, as the last reply.
    WindowSerialLink(os::Wnd sessionWnd, FrameBuffer& lastReply);
    // Closes the port and hands on (or frees) everything still queued for
    // the session window.
    ~WindowSerialLink() override;
    WindowSerialLink(const WindowSerialLink&) = delete;
    WindowSerialLink& operator=(const WindowSerialLink&) = delete;

    // The wait ends with the reply (VELK_OK), the timer (VELK_NO_REPLY, with
    // its reason: whether a reply went by to a host that never posted it
    // back, or nothing sound came), a failed line (VELK_NOT_WRITTEN), or the
    // session window's end.
    int32_t Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                     FrameBuffer& reply) override;
    int32_t Poll(int) override { return -1; }
    int Fd() const override { return -1; }

    int32_t Open(const char* port, const char* settings) override;
    int32_t Close() override;
    int32_t Write(const uint8_t* data, int32_t count, uint32_t waitMs) override;
    void SetReadInterval(uint32_t ms) override;
    int32_t SetOption(int32_t option, bool on) override;
    int32_t GetOption(int32_t option) const override;
    void SetNoFixedPauses(bool on) override;
    // True when the port engine skips its fixed pauses.
    bool PortSkipsPauses() const;

    // Everything the session window receives.
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  private:
    enum WaitState { kIdle, kWaiting, kTimedOut, kReplied };

    // Handles what is already queued for the session window, as outside a wait.
    void HandleQueued();
    void OnFrame(uint8_t* frame, uint32_t size);
    void DispatchFrame(uint8_t* frame, uint32_t size);
    void AssembleReplies(const uint8_t* bytes, size_t count);
    // The exchange on the caller's thread (reply assembly on); -1 when the
    // port object could not hand its line over.
    int32_t ExchangeOnCallerThread(const uint8_t* request, int32_t size, uint32_t waitMs,
                                   FrameBuffer& reply);
    // What the engine shows while it has the line: the bytes read, gathered
    // into blocks for the host as the reader gathers them.
    static void TapBytes(void* self, const uint8_t* bytes, size_t count);
    static bool PumpInWait(void* self);
    static int DueMs(void* self);
    void HandOnGathered();
    // The reply watch (reply_watch.cpp): with reply assembly off, a wait
    // watches the received blocks passing to the host for a sound reply from
    // its terminal, to tell why it ended without one.
    void StartReplyWatch();
    void WatchReplies(const uint8_t* bytes, size_t count);

    os::Wnd wnd_;
    std::unique_ptr<CComm> comm_;
    std::unique_ptr<DirectSerialLink> engine_; // made at the first exchange it runs
    FrameBuffer* reply_;                       // where a posted frame lands
    WaitState waitState_ = kIdle;
    bool exchanging_ = false;
    AwaitedTerminal awaited_;
    // Reply assembly: made when first switched on and kept.
    bool replyAssembly_ = false;
    bool frameEndDelivery_ = false;
    std::unique_ptr<ReplyAssembly> assembly_;
    // The reply watch: made at the first wait that needs it and kept; on
    // while such a wait runs; set when it saw a reply go by to the host.
    std::unique_ptr<proto::FrameAssembler> watch_;
    bool watching_ = false;
    bool unposted_ = false;
};

} // namespace velk
