/*
 * Runs the terminals' call-in server on a thread of its own. Run opens the library session with a
 * window whose procedure hands each incoming message to Host::OnMessage, which checks the frame,
 * decides at once from the card snapshot, builds both the decided and the fallback reply, posts
 * the event with SubmitCall and parks the message under the returned token. The loop polls the
 * library's message fd, the writer's result fd and the stop eventfd. Stored results reach Finish
 * through OnResults and send the decided frame, while Expire sends the fallback once a deadline
 * passes. Start waits on started_ until Run reports listening or failure, and Stop signals the
 * eventfd and joins.
 */
#include "call_server.h"

#include "log.h"
#include "site_clock.h"
#include "text.h"
#include "velk100.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace velkd {

namespace {

using Clock = std::chrono::steady_clock;
// One real-time record; the event keeps these bytes of data as hex.
constexpr size_t kRecordBytes = 28;
constexpr size_t kMaxMessage = 1000; // the library hands over at most this many bytes
constexpr int kServerWaitMs = 5000;  // a terminal's time to send its message
// Once a stop is asked, the loop keeps answering for at most this long before it frees what still
// waits unanswered.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);

// A call the terminal still waits on. Both reply frames are built on arrival so that Finish only
// has to pick one, and block stays owned here until Finish or Close frees it.
struct Waiting {
    void* block = nullptr;
    Clock::time_point deadline;
    std::vector<uint8_t> decided, fallback; // answer frames
    bool allow = false, defaultAllow = false;
    std::string what; // for the log
    Clock::time_point arrived;
};

// The reply frame to the message with payload, or empty.
std::vector<uint8_t> Answer(const uint8_t* message, size_t n, const std::vector<uint8_t>& payload) {
    // The buffer holds the copied message plus room for the packed reply: for n = 20 and a 1-byte
    // payload it is max(20, 11) + 11 = 31 bytes. size goes in as that capacity and comes back as
    // the length resize keeps; on failure the empty frame makes Finish send nothing.
    std::vector<uint8_t> frame(std::max(n, payload.size() + 10) + payload.size() + 10, 0);
    std::memcpy(frame.data(), message, n);
    auto size = static_cast<int32_t>(frame.size());
    if (PackResponseByte(frame.data(), &size, payload.data(),
                         static_cast<int32_t>(payload.size())) != VELK_OK)
        return {};
    frame.resize(static_cast<size_t>(size));
    return frame;
}

class Host {
  public:
    Host(Site& site, EventWriter& writer, CallServer::CalledIn& called, Metrics* metrics)
        : site_(site), writer_(writer), called_(called), metrics_(metrics) {}

    // The library calls this while VelkPumpMessages runs; lParam carries the message block, wParam
    // its length and ctx the Host given to VelkCreateWindow.
    static intptr_t Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx) {
        if (msg != WM_HOST_DATA) return 0;
        static_cast<Host*>(ctx)->OnMessage(reinterpret_cast<uint8_t*>(lParam), wParam);
        return 0;
    }

    void OnMessage(uint8_t* block, size_t n);
    void OnResults();
    // Answers with the default what waits past its deadline; the time to the next one.
    int Expire();
    bool Idle() const { return waiting_.empty(); }
    // From now on messages are dropped unanswered; what waits is freed.
    void Close() {
        // Set first, so that any message pumped afterwards is freed at once by OnMessage instead
        // of being parked.
        closing_ = true;
        for (auto& [token, w] : waiting_)
            VelkLocalFree(w.block);
        waiting_.clear();
    }

  private:
    void Finish(uint64_t token, bool stored, bool late);

    Site& site_;
    EventWriter& writer_;
    CallServer::CalledIn& called_;
    Metrics* metrics_;
    // Keyed by the writer's token; Finish ignores a token that is no longer here.
    std::map<uint64_t, Waiting> waiting_;
    bool closing_ = false;
};

void Host::OnMessage(uint8_t* block, size_t n) {
    if (closing_ || block == nullptr) {
        VelkLocalFree(block);
        return;
    }
    // The steady clock times the deadline and the answer, while the system clock gives the host
    // time and the drift.
    const Clock::time_point arrived = Clock::now();
    const auto now = std::chrono::system_clock::now();
    const auto config = site_.Settings();
    Event e;
    e.hostTime = HostTimeText(now);
    e.kind = "call";
    char peer[32] = {};
    VelkMessagePeer(block, peer, sizeof peer);
    std::string ip = peer;
    // Cutting at the first ':' drops the peer's port.
    ip = ip.substr(0, ip.find(':'));
    uint8_t data[kMaxMessage] = {};
    int32_t records = 0;
    // A longer message is not parsed, since data has room for only kMaxMessage bytes.
    const int32_t checked = n <= kMaxMessage
                                ? GetRealTimeRecord(block, static_cast<int32_t>(n), data, &records)
                                : VELK_BAD_LENGTH;
    // Fewer than 9 bytes are refused too, because the no-record branch reads n - 9 bytes from
    // offset 7.
    if (checked != VELK_OK || n < 9) {
        e.kind = "fault";
        e.data = ToHex(block, std::min(n, kMaxMessage));
        e.reason = std::string("call from ") + ip + " not answered: " +
                   (checked == VELK_BAD_CHECKSUM ? "checksum wrong" : "not a whole frame");
        LogLine(e.reason);
        WriteBatch b;
        b.events.push_back(std::move(e));
        writer_.Post(std::move(b));
        VelkAnswerMessage(block, block, 0); // ends the connection
        VelkLocalFree(block);
        return;
    }
    // Little-endian address from bytes 2 and 3: 0x05, 0x01 gives 261. Together with the IP it maps
    // to a serial, which is empty for an unknown terminal.
    const int address = block[2] | block[3] << 8;
    e.terminal = site_.SerialFor(ip, address);
    Decision d;
    long drift = 0;
    if (records == 0) {
        d = {false, "no record in the message"};
        // The payload between the 7-byte head and the 2 closing bytes.
        e.data = ToHex(block + 7, n - 9);
    } else {
        // The card is record bytes 4-7 and the clock starts at byte 8. drift is terminal time
        // minus host time in seconds, and stays 0 when the clock bytes do not read.
        e.card = ToHex(data + 4, 4);
        e.data = ToHex(data, kRecordBytes);
        if (const auto t = ReadClockBytes(data + 8, e.terminalTime))
            drift = static_cast<long>(*t - std::chrono::system_clock::to_time_t(now));
        d = Decide(*site_.Cards(), e.card, e.terminal,
                   SiteTime(std::chrono::system_clock::to_time_t(now)));
    }
    e.decision = d.allow ? "allow" : "deny";
    e.reason = d.reason;
    if (e.terminal.empty())
        e.reason += " (address " + std::to_string(address) + " from " + ip + ")";
    Waiting w;
    w.block = block;
    w.arrived = arrived;
    // Counted from arrival, so the time spent deciding here counts against the deadline.
    w.deadline = arrived + std::chrono::milliseconds(config->decisionDeadlineMs);
    w.allow = d.allow;
    w.defaultAllow = config->defaultAllow;
    w.decided = Answer(block, n, d.allow ? config->allowAnswer : config->denyAnswer);
    w.fallback = Answer(block, n, config->defaultAllow ? config->allowAnswer : config->denyAnswer);
    w.what = "call from terminal " + (e.terminal.empty() ? "(unknown)" : e.terminal) + " card " +
             (e.card.empty() ? "(none)" : e.card);
    // Copied because e is moved into SubmitCall.
    const std::string serial = e.terminal;
    const uint64_t token =
        writer_.SubmitCall(std::move(e), config->defaultAllow ? "allow" : "deny");
    w.what += std::string(": ") + (d.allow ? "allow" : "deny") + " (" + d.reason + ")";
    waiting_.emplace(token, std::move(w));
    // Called only for a known terminal, after the wait is parked.
    if (!serial.empty()) called_(serial, drift);
}

void Host::Finish(uint64_t token, bool stored, bool late) {
    const auto it = waiting_.find(token);
    if (it == waiting_.end()) return; // answered at its deadline already
    Waiting& w = it->second;
    // The decided frame goes out only when the store took the event before the deadline; otherwise
    // the default_decision's frame goes out.
    const bool useDecided = stored && !late;
    const std::vector<uint8_t>& frame = useDecided ? w.decided : w.fallback;
    const int32_t sent = frame.empty()
                             ? 0
                             : VelkAnswerMessage(static_cast<uint8_t*>(w.block), frame.data(),
                                                 static_cast<int32_t>(frame.size()));
    // Microseconds, shown as milliseconds with one decimal: 12345 gives "12.3 ms".
    const auto ms =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - w.arrived).count();
    // Nothing is counted when no frame left.
    if (metrics_ && sent > 0)
        metrics_->Decision(useDecided ? w.allow : w.defaultAllow, !useDecided,
                           std::chrono::microseconds(ms));
    std::string line = w.what;
    if (!useDecided)
        line += std::string("; answered default_decision ") + (w.defaultAllow ? "allow" : "deny") +
                (late ? " (deadline passed)" : " (store takes no writes)");
    line += sent > 0 ? "; answered in " + std::to_string(ms / 1000) + "." +
                           std::to_string(ms % 1000 / 100) + " ms"
                     : "; the terminal no longer waits";
    LogLine(line);
    // Freed and erased whichever frame was sent, so each block is freed once.
    VelkLocalFree(w.block);
    waiting_.erase(it);
}

void Host::OnResults() {
    for (const auto& [token, stored] : writer_.TakeResults())
        Finish(token, stored, false);
}

int Host::Expire() {
    const Clock::time_point now = Clock::now();
    std::vector<uint64_t> late;
    int next = -1;
    // Late tokens are collected first and finished after the loop, because Finish erases from
    // waiting_.
    for (const auto& [token, w] : waiting_) {
        if (w.deadline <= now) {
            late.push_back(token);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now).count() + 1;
        if (next < 0 || left < next) next = static_cast<int>(left);
    }
    for (uint64_t token : late) {
        writer_.MarkDefaulted(token);
        Finish(token, false, true);
    }
    // -1 when nothing waits, which poll takes as waiting without a timeout.
    return next;
}

} // namespace

CallServer::CallServer(Site& site, EventWriter& writer, CalledIn called, Metrics* metrics)
    : site_(site), writer_(writer), called_(std::move(called)), metrics_(metrics) {}

CallServer::~CallServer() {
    Stop();
    if (stopFd_ >= 0) close(stopFd_);
}

bool CallServer::Start(int port, std::string& error) {
    stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd_ < 0) {
        error = "cannot make an eventfd";
        return false;
    }
    thread_ = std::thread([this, port] { Run(port); });
    // Run sets started_ to 1 or -1; startError_ is written before -1, so reading it after the join
    // sees the message.
    while (started_.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (started_.load() < 0) {
        thread_.join();
        error = startError_;
        return false;
    }
    return true;
}

void CallServer::Stop() {
    // The destructor calls Stop as well, and a second call finds the thread joined and returns.
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    // Wakes the poll in Run so that the stop is seen.
    if (write(stopFd_, &one, sizeof one) < 0) { /* the thread is ending already */
    }
    thread_.join();
}

void CallServer::Run(int port) {
    // The Host lives on this thread's stack, and every call into it happens on this thread.
    Host host(site_, writer_, called_, metrics_);
    const VelkWnd wnd = VelkCreateWindow(&Host::Proc, &host);
    if (wnd == 0 || OpenVelk(wnd, 1) != 1) {
        startError_ = "cannot open a network session";
        if (wnd != 0) VelkDestroyWindow(wnd);
        started_ = -1;
        return;
    }
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    SetWaitTime(kServerWaitMs);
    if (StartServerListen(0, port) != 1) {
        const char* why = VelkLastErrorText();
        startError_ = "cannot listen on port " + std::to_string(port) +
                      (why && *why ? std::string(": ") + why : std::string());
        CloseVelk();
        VelkDestroyWindow(wnd);
        started_ = -1;
        return;
    }
    LogLine("listening on port " + std::to_string(port));
    started_ = 1;
    // The order matters: fds[2] is the stop eventfd checked below.
    pollfd fds[3] = {
        {VelkMessageFd(), POLLIN, 0}, {writer_.ResultFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    Clock::time_point stopBy{};
    bool stopping = false;
    for (;;) {
        // Each turn parks new calls, answers the stored ones and then answers the late ones, whose
        // nearest deadline becomes poll's timeout.
        VelkPumpMessages();
        host.OnResults();
        int timeout = host.Expire();
        // While stopping, the loop ends as soon as nothing waits or the grace period runs out.
        if (stopping && (host.Idle() || Clock::now() >= stopBy)) break;
        if (stopping && timeout < 0) timeout = 50;
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        if (!stopping && (fds[2].revents & POLLIN)) {
            stopping = true;
            stopBy = Clock::now() + kStopGrace;
        }
    }
    // Results that arrived during the last poll are answered before Close frees the rest
    // unanswered.
    host.OnResults();
    host.Close();
    StopServerListen();
    // With closing_ set, OnMessage frees each queued block without parking it.
    VelkPumpMessages(); // frees messages still queued
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
}

} // namespace velkd
