/*
 * Runs a simulated terminal on a background thread that serves a serial line, with an optional TCP
 * server beside it. Loop polls the line and a wake pipe, and assembler_ hands each complete frame
 * to OnFrame, which holds mu_ while it asks the fault settings for a refusal or else the terminal
 * for its reply. Clean replies are written at once; faulty ones go through Answer, which cuts and
 * delays them into the time-ordered pending_ queue that FlushDue drains. Other threads reach the
 * loop only through outbox_ and the wake pipe. RespondTcp serves TCP frames against the same
 * terminal and fault counter under the same mutex.
 */
#include "simulator.h"

#include "serial_line.h"
#include "tcp_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velk::termsim {

namespace {

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text + ": " + std::strerror(errno);
}

} // namespace

// The terminal gets a card carrying the configured UID.
Simulator::Simulator(const SimulatorOptions& options)
    : options_(options), terminal_(options.address, MifareCard(options.uid)) {}

// Stop joins the loop thread first, so the thread never runs against destroyed members.
Simulator::~Simulator() {
    Stop();
}

// The far end's descriptor goes into slaveFd_ and stays open until CloseLine or a hang-up fault
// closes it.
bool Simulator::OpenPty(std::string* error) {
    SerialLine line;
    if (!OpenPtyLine(line, error)) return false;
    lineFd_ = line.fd;
    slaveFd_ = line.slaveFd;
    linePath_ = line.path;
    return true;
}

// A device has no far end, so slaveFd_ stays -1.
bool Simulator::OpenDevice(std::string* error) {
    SerialLine line;
    if (!OpenDeviceLine(options_.device, options_.baud, line, error)) return false;
    lineFd_ = line.fd;
    linePath_ = line.path;
    return true;
}

// Also closes the wake pipe, so the next Start creates a fresh one.
void Simulator::CloseLine() {
    for (int* fd : {&lineFd_, &slaveFd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// The wake pipe is created before the line, so a failed open can close both through CloseLine. The
// read end is non-blocking so Loop can drain it, and the write end so Wake never blocks.
bool Simulator::Start(std::string* error) {
    if (Running()) return true;
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
        SetError(error, "pipe");
        return false;
    }
    SetNonBlocking(wakeFds_[0]);
    SetNonBlocking(wakeFds_[1]);
    const bool opened = options_.device.empty() ? OpenPty(error) : OpenDevice(error);
    if (!opened) {
        CloseLine();
        return false;
    }
    // State is reset before the thread exists, so Loop starts with no half-read frame and no bytes
    // left over from an earlier run.
    stop_ = false;
    assembler_.Reset();
    pending_.clear();
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void Simulator::Stop() {
    // The TCP server is stopped even when the serial thread never started.
    if (tcp_) tcp_->Stop();
    if (!thread_.joinable()) return;
    // stop_ is set before the wake-up so the loop sees it when poll returns. CloseLine runs only
    // after join, so the thread never uses a closed descriptor.
    stop_ = true;
    Wake();
    thread_.join();
    CloseLine();
}

void Simulator::Wake() {
    const uint8_t one = 1;
    // If the pipe is full, the write fails and the byte is dropped; any unread byte already wakes
    // the loop.
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &one, 1);
}

void Simulator::SetFaults(const Faults& faults) {
    std::lock_guard lock(mu_);
    faults_ = faults;
    // Restarting the count makes afterRequests count from this call.
    requestsSinceFaults_ = 0;
}

// Called once per request with mu_ held. Example with afterRequests 2, forRequests 3 and lateFirst
// 1: requests 1-2 get no faults, requests 3-5 get them, with request 3 using lateFirstMs as its
// delay, and request 6 on is clean again. A forRequests of 0 or less keeps the faults on, and a
// negative afterRequests counts as 0.
Faults Simulator::FaultsForRequest() {
    ++requestsSinceFaults_;
    const auto well = static_cast<uint64_t>(std::max(faults_.afterRequests, 0));
    if (requestsSinceFaults_ <= well) return Faults{};
    if (faults_.forRequests > 0 &&
        requestsSinceFaults_ > well + static_cast<uint64_t>(faults_.forRequests))
        return Faults{};
    Faults now = faults_;
    if (requestsSinceFaults_ - well <= static_cast<uint64_t>(std::max(now.lateFirst, 0)))
        now.delayMs = now.lateFirstMs;
    return now;
}

void Simulator::SendBytes(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard lock(mu_);
        outbox_.push_back(bytes);
    }
    Wake();
}

void Simulator::SendRealTimeRecord() {
    SendBytes(RealTimeRecordFrame(options_.address, recordSequence_++));
}

std::vector<uint8_t> Simulator::LastRequest() const {
    std::lock_guard lock(mu_);
    // Copies lastRequestSize_ bytes under mu_, since the loop thread writes the buffer.
    return {lastRequest_.begin(), lastRequest_.begin() + static_cast<long>(lastRequestSize_)};
}

void Simulator::Loop() {
    uint8_t chunk[4096];
    while (!stop_) {
        // -1 blocks until input or a wake-up when nothing is scheduled.
        int timeout = -1;
        if (!pending_.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  pending_.front().due - Clock::now())
                                  .count();
            // duration_cast truncates, so 1 ms is added to avoid waking just before the due time:
            // 2.7 ms left becomes 2 and then 3. An overdue item gives 0.
            timeout = left < 0 ? 0 : static_cast<int>(left) + 1;
        }
        pollfd fds[2] = {{lineFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        const int r = poll(fds, 2, timeout);
        // EINTR goes round again; any other poll error ends the loop.
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            // Drains every wake byte, since several Wake calls may have piled up.
            while (read(wakeFds_[0], chunk, sizeof chunk) > 0) {
            }
            std::vector<std::vector<uint8_t>> out;
            {
                std::lock_guard lock(mu_);
                // Swapping takes the whole outbox while holding the lock only briefly.
                out.swap(outbox_);
            }
            for (auto& bytes : out)
                Schedule(Clock::now(), std::move(bytes));
        }
        if (fds[0].revents & POLLIN) {
            // A read of zero or an error is ignored; the assembler only ever sees bytes actually
            // read.
            const ssize_t n = read(lineFd_, chunk, sizeof chunk);
            if (n > 0) {
                assembler_.Feed(chunk, static_cast<size_t>(n),
                                [this](const uint8_t* f, size_t s) { OnFrame(f, s); });
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // A device that went away: avoid spinning while waiting to be stopped.
            poll(nullptr, 0, 50);
        }
        // Runs on every pass, so delayed pieces go out once their time arrives even when no other
        // event occurs.
        FlushDue();
    }
}

void Simulator::OnFrame(const uint8_t* frame, size_t size) {
    ++framesReceived_;
    size_t replySize = 0;
    Faults faults;
    bool faulty = false;
    std::vector<std::vector<uint8_t>> later;
    {
        std::lock_guard lock(mu_);
        std::memcpy(lastRequest_.data(), frame, size);
        lastRequestSize_ = size;
        const Faults now = FaultsForRequest();
        // A nonzero refusal from the fault settings replaces the terminal's handling, so the
        // terminal never sees that request.
        replySize =
            RefusalReply(now, options_.address, frame, size, replyBuf_.data(), replyBuf_.size());
        if (replySize == 0)
            replySize = terminal_.HandleFrame(frame, size, replyBuf_.data(), replyBuf_.size());
        faulty = now.Any();
        if (faulty && replySize > 0) faults = now; // copied only when misbehaving
        // Taken under the same lock as the reply, so the messages collected are the ones the
        // terminal queued while handling this request.
        later = terminal_.TakeLater();
    }
    if (replySize > 0) {
        if (!faulty) {
            // A clean reply is written directly, ahead of anything still waiting in pending_.
            WriteAll(replyBuf_.data(), replySize);
            ++repliesSent_;
        } else {
            Answer(replyBuf_.data(), replySize, faults);
        }
    }
    // What the terminal sends on its own goes out behind the reply.
    for (auto& bytes : later)
        Schedule(Clock::now(), std::move(bytes));
    FlushDue();
}

void Simulator::Answer(const uint8_t* reply, size_t size, const Faults& f) {
    if (f.silent || f.closeInstead || f.resetInstead) return; // a line cannot be closed: silence
    if (f.hangUp) {
        // The far end goes: the line hangs up for the host. Stop and Start
        // open a new line.
        pending_.clear();
        // poll ignores negative descriptors, so after this the loop wakes only through the pipe
        // until Stop and Start open a new line.
        for (int* fd : {&lineFd_, &slaveFd_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        return;
    }
    // A zero length means the shaping left nothing to send.
    const size_t n = ReshapeReply(f, reply, size, shapedBuf_.data(), shapedBuf_.size());
    if (n == 0) return;
    auto due = Clock::now();
    // The optional unsolicited record is scheduled for now; unsolicitedGapMs and then delayMs push
    // back the leading bytes and the reply.
    if (f.unsolicitedFirst) {
        Schedule(due, RealTimeRecordFrame(options_.address, recordSequence_++));
        due += std::chrono::milliseconds(f.unsolicitedGapMs);
    }
    due += std::chrono::milliseconds(f.delayMs);
    if (!f.leading.empty()) Schedule(due, f.leading);
    // Example: 10 bytes in 3 pieces are cut at 0-3, 3-6 and 6-10, with the last piece taking the
    // remainder; more pieces than bytes are capped at one byte each. Trailing bytes go on the last
    // piece, and each piece is due splitGapMs after the one before.
    const size_t pieces = f.splitPieces > 1 ? std::min<size_t>(f.splitPieces, n) : 1;
    size_t at = 0;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t end = i + 1 == pieces ? n : at + n / pieces;
        std::vector<uint8_t> piece(shapedBuf_.begin() + static_cast<long>(at),
                                   shapedBuf_.begin() + static_cast<long>(end));
        if (i + 1 == pieces) piece.insert(piece.end(), f.trailing.begin(), f.trailing.end());
        Schedule(due, std::move(piece));
        due += std::chrono::milliseconds(f.splitGapMs);
        at = end;
    }
    ++repliesSent_;
    // Sends at once whatever is already due, such as an undelayed first piece.
    FlushDue();
}

void Simulator::Schedule(Clock::time_point due, std::vector<uint8_t> bytes) {
    // upper_bound puts a new item after any with the same due time, so equal times keep the order
    // in which they were scheduled.
    auto it = std::upper_bound(pending_.begin(), pending_.end(), due,
                               [](Clock::time_point t, const Pending& p) { return t < p.due; });
    pending_.insert(it, Pending{due, std::move(bytes)});
}

void Simulator::FlushDue() {
    const auto now = Clock::now();
    size_t done = 0;
    // pending_ is sorted, so the first item not yet due ends the pass; the written items are then
    // erased together.
    while (done < pending_.size() && pending_[done].due <= now) {
        WriteAll(pending_[done].bytes.data(), pending_[done].bytes.size());
        ++done;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

void Simulator::WriteAll(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count && !stop_) {
        const ssize_t n = write(lineFd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The descriptor is non-blocking, so when the output is full this waits up to 100 ms
            // for room and tries again.
            pollfd p{lineFd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            // On a zero-length write or any other error, the rest of the bytes is dropped; the
            // loop also ends once stop_ is set.
            return;
        }
    }
}

} // namespace velk::termsim

namespace velk::termsim {

bool Simulator::StartTcp(uint16_t port, std::string* error) {
    // The server is created only once; later calls reuse it and call its Start again with the
    // given port.
    if (!tcp_) {
        tcp_ = std::make_unique<TcpServer>(
            [this](const uint8_t* frame, size_t size, uint8_t* out, size_t capacity,
                   Faults& faults) { return RespondTcp(frame, size, out, capacity, faults); });
    }
    return tcp_->Start(port, error);
}

uint16_t Simulator::TcpPort() const {
    return tcp_ ? tcp_->Port() : 0;
}

void Simulator::SendTcpBytes(const std::vector<uint8_t>& bytes) {
    if (tcp_) tcp_->SendBytes(bytes);
}

std::vector<uint8_t> Simulator::LastTcpReply() const {
    std::lock_guard lock(mu_);
    return lastTcpReply_;
}

uint64_t Simulator::TcpConnections() const {
    return tcp_ ? tcp_->Connections() : 0;
}

size_t Simulator::RespondTcp(const uint8_t* frame, size_t size, uint8_t* out, size_t capacity,
                             Faults& faults) {
    ++framesReceived_;
    std::vector<std::vector<uint8_t>> later;
    std::unique_lock lock(mu_);
    // Keeps only as much of the request as lastRequest_ holds.
    const size_t kept = std::min(size, lastRequest_.size());
    std::memcpy(lastRequest_.data(), frame, kept);
    lastRequestSize_ = kept;
    const Faults now = FaultsForRequest();
    size_t n = RefusalReply(now, options_.address, frame, size, out, capacity);
    if (n == 0) n = terminal_.HandleFrame(frame, size, out, capacity, true);
    // lastTcpReply_ records what the host would receive: nothing when the reply is suppressed, the
    // reshaped bytes under faults, and otherwise the reply as it is. out and the returned n stay
    // the unshaped reply, and the faults go back to the caller through faults.
    if (n == 0 || now.silent || now.closeInstead || now.resetInstead) {
        lastTcpReply_.clear();
    } else if (now.Any()) {
        lastTcpReply_.resize(capacity);
        lastTcpReply_.resize(ReshapeReply(now, out, n, lastTcpReply_.data(), lastTcpReply_.size()));
    } else {
        lastTcpReply_.assign(out, out + n);
    }
    if (n > 0 && now.Any()) faults = now;
    // repliesSent_ counts a reply unless a fault suppresses it.
    if (n > 0 && !faults.silent && !faults.closeInstead && !faults.resetInstead) ++repliesSent_;
    later = terminal_.TakeLater();
    // Unlocked before the queued messages are sent through tcp_, so the sending runs without
    // holding mu_.
    lock.unlock();
    // What the terminal sends on its own goes out behind the reply.
    for (const auto& bytes : later)
        tcp_->SendBytes(bytes);
    return n;
}

} // namespace velk::termsim
