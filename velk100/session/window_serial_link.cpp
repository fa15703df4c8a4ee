// The default session's serial line (see window_serial_link.h): the exchange,
// the session window's messages and the serial options.
#include "session/window_serial_link.h"

#include "frames/frame_end.h"
#include "os/last_error.h"
#include "serial/comm.h"
#include "serial/settings.h"
#include "session/direct_serial_link.h"
#include "session/host_delivery.h"
#include "session/reply_assembly.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace velk {

WindowSerialLink::WindowSerialLink(os::Wnd sessionWnd, FrameBuffer& lastReply)
    : wnd_(sessionWnd), comm_(std::make_unique<CComm>(sessionWnd)), reply_(&lastReply) {}

WindowSerialLink::~WindowSerialLink() {
    comm_.reset(); // the port closes; its window hands on what it still holds
    // Messages still queued for the session window carry blocks: hand them on
    // (or free them) while everything they need still stands.
    HandleQueued();
    os::KillTimer(wnd_, kReplyTimerId);
}

int32_t WindowSerialLink::Exchange(const uint8_t* request, int32_t size, uint32_t waitMs,
                                   FrameBuffer& reply) {
    reply_ = &reply;
    if (replyAssembly_) {
        const int32_t r = ExchangeOnCallerThread(request, size, waitMs, reply);
        if (r >= 0) return r;
    }
    comm_->ReturnLine(); // the threads carry this exchange
    // Frames already queued for the session came before the request: they are
    // handled now, as outside a wait, and cannot end it.
    HandleQueued();
    // Without its window the session can receive neither the reply nor the
    // timer, so nothing is sent.
    if (!os::IsWindow(wnd_)) return VELK_NO_REPLY;
    // A frame handed to the host during the wait ends it too; the count is
    // cleared so the previous reply cannot pass for this request's.
    reply.count = 0;
    if (request == nullptr || comm_->PostWrite(request, size) == 0) return VELK_NOT_WRITTEN;
    awaited_ = AwaitedTerminal::Of(request, static_cast<size_t>(size));
    StartReplyWatch();

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(waitMs) + kTimerGraceMs);
    bool lineFailed = false;
    os::SetTimer(wnd_, kReplyTimerId, waitMs);
    waitState_ = kWaiting;
    exchanging_ = true;
    while (waitState_ == kWaiting) {
        os::PumpMessages(); // one pass; WM_QUIT ends it, removed and not dispatched
        if (waitState_ != kWaiting) break;
        // The far end hung up or the device went: no reply can come.
        if (comm_->LineFailed()) {
            lineFailed = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The host destroyed its window (and the session window with it).
        if (left <= 0 || !os::IsWindow(wnd_)) {
            waitState_ = kTimedOut;
            break;
        }
        os::WaitMessage(static_cast<int>(left)); // sleeps until a message or the timer is due
    }
    exchanging_ = false;
    watching_ = false;
    os::KillTimer(wnd_, kReplyTimerId);
    const WaitState state = waitState_;
    waitState_ = kIdle;
    if (lineFailed) return VELK_NOT_WRITTEN;
    if (state == kReplied) return VELK_OK;
    SetNoReplyReason(awaited_, unposted_, waitMs);
    return VELK_NO_REPLY;
}

int32_t WindowSerialLink::ExchangeOnCallerThread(const uint8_t* request, int32_t size,
                                                 uint32_t waitMs, FrameBuffer& reply) {
    if (request == nullptr || size <= 0 || size > kMaxWriteCount) return -1;
    std::shared_ptr<os::SerialDevice> device = comm_->TakeLine(waitMs);
    if (!device) return -1;
    // What the line brought before the request is handed on first, in the
    // order it came, as outside a wait: the blocks queued for the port and
    // session windows, then what the reader had gathered.
    comm_->ForwardQueued();
    HandleQueued();
    GatheredBytes& gathered = comm_->Gathered();
    if (gathered.count > 0) {
        auto* block = static_cast<uint8_t*>(os::LocalAlloc(gathered.count + 1));
        if (block != nullptr) {
            std::memcpy(block, gathered.bytes, gathered.count);
            HandleMessage(WM_SESSION_RXDATA, gathered.count, reinterpret_cast<intptr_t>(block));
        }
        gathered.count = 0;
    }
    int32_t r = VELK_NO_REPLY;
    bool lineFailed = false;
    // Without its window the session can hand the host nothing: nothing is sent.
    if (os::IsWindow(wnd_)) {
        reply.count = 0;
        if (!engine_) engine_ = std::make_unique<DirectSerialLink>(FrameSink{});
        const LineTap tap{&WindowSerialLink::TapBytes, &WindowSerialLink::DueMs,
                          &WindowSerialLink::PumpInWait, this};
        awaited_ = AwaitedTerminal::Of(request, static_cast<size_t>(size));
        waitState_ = kWaiting;
        exchanging_ = true;
        comm_->SetLineInUse(true);
        r = engine_->ExchangeOn(device, tap, request, size, waitMs, reply, lineFailed);
        // The host's window procedure sees the reply's bytes before the
        // command returns, as in the wait through the threads; frames it
        // posts back now are too late to be the reply.
        if (r == VELK_OK) waitState_ = kReplied;
        os::PumpMessages();
        exchanging_ = false;
        waitState_ = kIdle;
        // With frame-end delivery the reply's block has gone on already;
        // without it, the bytes wait out the read interval in the reader.
    }
    // A line the host stopped (or opened anew) from inside the wait is no
    // failure to report.
    const bool stillOpen = comm_->m_hPort == device;
    device.reset();
    if (lineFailed) comm_->ReturnLine();
    comm_->SetLineInUse(false);
    if (lineFailed && stillOpen) comm_->ReportFailedLine();
    return r;
}

int WindowSerialLink::DueMs(void* self) {
    auto* link = static_cast<WindowSerialLink*>(self);
    const GatheredBytes& g = link->comm_->Gathered();
    const uint32_t interval = link->comm_->ActiveReadInterval();
    if (g.count == 0 || interval == 0) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(
            g.lastByte + std::chrono::milliseconds(interval) - std::chrono::steady_clock::now())
            .count();
    return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

bool WindowSerialLink::PumpInWait(void* self) {
    auto* link = static_cast<WindowSerialLink*>(self);
    if (DueMs(self) == 0) link->HandOnGathered(); // the read interval ends the block
    if (link->waitState_ == kReplied) return true;
    // The host's code runs here, as in every wait of the default session; a
    // frame it posts back that is no duplicate may be the reply.
    os::PumpMessages();
    return link->waitState_ == kReplied;
}

void WindowSerialLink::TapBytes(void* self, const uint8_t* bytes, size_t count) {
    auto* link = static_cast<WindowSerialLink*>(self);
    GatheredBytes& g = link->comm_->Gathered();
    while (count > 0) {
        const size_t n = std::min(count, kReadBufferSize - g.count);
        std::memcpy(g.bytes + g.count, bytes, n);
        g.count += n;
        bytes += n;
        count -= n;
        g.lastByte = std::chrono::steady_clock::now();
        const FrameEndTest frameEnd = link->comm_->GetFrameEndTest();
        if (g.count == kReadBufferSize || (frameEnd != nullptr && frameEnd(g.bytes, g.count)))
            link->HandOnGathered();
    }
}

void WindowSerialLink::HandOnGathered() {
    GatheredBytes& g = comm_->Gathered();
    // The host receives the bytes as the reader would have posted them. The
    // engine has found the reply among them; the session's own assembly
    // still reads them, once, so that it knows the frames a host that posts
    // frames back will post.
    assembly_->Feed(g.bytes, g.count, [](const uint8_t*, size_t) {});
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(g.count + 1));
    if (block != nullptr) {
        std::memcpy(block, g.bytes, g.count);
        PassBytesToHost(wnd_, g.count, reinterpret_cast<intptr_t>(block));
    }
    const size_t count = g.count;
    g.count = 0;
    engine_->FeedDelivered(g.bytes, count);
}

void WindowSerialLink::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case WM_SESSION_RXDATA:
        if ((replyAssembly_ || watching_) && lParam != 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
            const uint32_t count = SizeWithinBlock(bytes, wParam);
            if (replyAssembly_)
                AssembleReplies(bytes, count);
            else
                WatchReplies(bytes, count);
        }
        PassBytesToHost(wnd_, wParam, lParam);
        break;
    case WM_SESSION_FRAME: {
        auto* frame = reinterpret_cast<uint8_t*>(lParam);
        // A frame the link has already assembled from the line itself.
        if (replyAssembly_ && assembly_->TakeDuplicate(frame, SizeWithinBlock(frame, wParam))) {
            os::LocalFree(frame);
            break;
        }
        OnFrame(frame, static_cast<uint32_t>(wParam));
        break;
    }
    case os::kWmTimer:
        waitState_ = kTimedOut;
        break;
    default:
        break;
    }
}

void WindowSerialLink::HandleQueued() {
    os::Msg m;
    while (os::PeekWindowMessage(wnd_, m))
        HandleMessage(m.msg, m.wParam, m.lParam);
}

void WindowSerialLink::OnFrame(uint8_t* frame, uint32_t size) {
    // Never trust the size beyond the block that carries the frame.
    size = SizeWithinBlock(frame, size);
    if (exchanging_) {
        // Once the wait has its reply (or has ended) nothing replaces it, and
        // on a shared line a frame from another terminal is never the reply.
        if (waitState_ != kWaiting || !awaited_.Sent(frame, size)) {
            if (IsHostFrame(frame, size))
                ForwardFrameToHost(wnd_, frame, size);
            else
                os::LocalFree(frame);
            return;
        }
    }
    DispatchFrame(frame, size);
    waitState_ = kReplied;
}

void WindowSerialLink::DispatchFrame(uint8_t* frame, uint32_t size) {
    if (IsHostFrame(frame, size)) {
        ForwardFrameToHost(wnd_, frame, size);
        return;
    }
    // A frame longer than the buffer keeps its first bytes; its count then
    // disagrees with its length field, so the reply checks report it.
    *reply_ = FrameBuffer{};
    const uint32_t kept = size < FrameBuffer::kCapacity ? size : FrameBuffer::kCapacity;
    reply_->count = kept;
    if (kept) std::memcpy(reply_->bytes, frame, kept);
    os::LocalFree(frame);
}

void WindowSerialLink::AssembleReplies(const uint8_t* bytes, size_t count) {
    assembly_->Feed(bytes, count, [this](const uint8_t* frame, size_t size) {
        // Frames for the host reach it in these very bytes; they are not
        // handed over a second time, and they are no reply.
        if (IsHostFrame(frame, size)) return;
        auto* block = static_cast<uint8_t*>(os::LocalAlloc(size + 1));
        if (block == nullptr) return;
        std::memcpy(block, frame, size);
        OnFrame(block, static_cast<uint32_t>(size));
    });
}

int32_t WindowSerialLink::Open(const char* port, const char* settings) {
    if (!port || !settings) {
        os::SetLastErrorText(port ? "no settings text" : "no port name");
        return 0;
    }
    comm_->m_strPort = port;
    comm_->ParseSettings(settings);
    const int32_t opened = comm_->OpenPort();
    // Bytes of an earlier line never complete a frame of this one.
    if (opened != 0 && assembly_) assembly_->ResetStream();
    // Opened, yet a field of the text was not taken: the caller can read why.
    if (opened != 0) {
        const std::string problem =
            SettingsTextProblem(settings, {comm_->m_nBaudRate, comm_->m_nParity, comm_->m_nDataBits,
                                           comm_->m_nStopBits});
        if (!problem.empty()) os::SetLastErrorText(port, problem);
    }
    return opened;
}

int32_t WindowSerialLink::Close() {
    return comm_->ClosePort();
}

int32_t WindowSerialLink::Write(const uint8_t* data, int32_t count, uint32_t) {
    if (!data) return 0;
    return comm_->PostWrite(data, count);
}

void WindowSerialLink::SetReadInterval(uint32_t ms) {
    comm_->m_dwReadInterval = ms;
}

int32_t WindowSerialLink::SetOption(int32_t option, bool on) {
    switch (option) {
    case kOptionReplyAssembly:
        // Made on first use; switched off, it forgets what it found, as frames
        // the host posts from then on are its own again.
        if (on && !assembly_) assembly_ = std::make_unique<ReplyAssembly>();
        if (on != replyAssembly_ && assembly_) assembly_->Reset();
        replyAssembly_ = on;
        if (!on) comm_->ReturnLine(); // kept only for the exchanges on this thread
        return 1;
    case kOptionFrameEndDelivery:
        frameEndDelivery_ = on;
        comm_->SetFrameEndTest(on ? &proto::EndsWithFrame : nullptr);
        return 1;
    default:
        return 0;
    }
}

int32_t WindowSerialLink::GetOption(int32_t option) const {
    switch (option) {
    case kOptionReplyAssembly:
        return replyAssembly_ ? 1 : 0;
    case kOptionFrameEndDelivery:
        return frameEndDelivery_ ? 1 : 0;
    default:
        return -1;
    }
}

void WindowSerialLink::SetNoFixedPauses(bool on) {
    comm_->SetNoFixedPauses(on);
}

bool WindowSerialLink::PortSkipsPauses() const {
    return comm_->GetNoFixedPauses();
}

} // namespace velk
