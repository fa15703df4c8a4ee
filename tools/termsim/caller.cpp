// One call of a network terminal to a host in server mode.
#include "caller.h"

#include "faults.h"
#include "frames/commands.h"
#include "frames/frame.h"
#include "os/os.h"
#include "os/socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace velk::termsim {

namespace {

using Clock = std::chrono::steady_clock;
// This caps the bytes kept in the answer. ReadAnswer cuts a chunk that would go past it; once the
// cap is reached, it keeps reading but stores nothing more.
constexpr size_t kMaxAnswer = 65536;

// Returns the milliseconds left of limitMs since start, floored at 0. With a 15000 ms limit, 4000
// ms spent leaves 11000, and 15200 spent leaves 0.
int LeftMs(int limitMs, Clock::time_point start) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= limitMs ? 0 : static_cast<int>(limitMs - spent);
}

// Adds whatever SocketSend reports as sent to r.sent, even when the send fails, so a partial send
// still shows; returns true only on NetResult::Ok.
bool SendAll(os::Socket s, const uint8_t* bytes, size_t size, int timeoutMs, CallResult& r) {
    size_t sent = 0;
    const bool ok = os::SocketSend(s, bytes, size, timeoutMs, nullptr, sent) == os::NetResult::Ok;
    r.sent += sent;
    return ok;
}

// The piece count is clamped to the message size so no piece is empty. Each piece but the last
// takes size/pieces bytes and the last takes the rest: 37 bytes in 3 pieces go as 12, 12 and 13.
// Sending stops at the first failed piece.
void SendPieces(os::Socket s, const std::vector<uint8_t>& message, const CallerOptions& o,
                CallResult& r) {
    const size_t pieces =
        o.pieces > 1 ? std::min(static_cast<size_t>(o.pieces), message.size()) : 1;
    size_t at = 0;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t end = i + 1 == pieces ? message.size() : at + message.size() / pieces;
        if (i > 0) os::Sleep(o.pieceGapMs);
        if (!SendAll(s, message.data() + at, end - at, o.timeoutMs, r)) return;
        at = end;
    }
}

// Reads until the host ends the connection or the time is up.
void ReadAnswer(os::Socket s, const CallerOptions& o, CallResult& r) {
    // The time limit starts here, so the read gets its own timeoutMs apart from the one used by
    // the connect.
    const auto start = Clock::now();
    uint8_t chunk[4096];
    for (;;) {
        size_t got = 0;
        const os::NetResult n =
            os::SocketRecv(s, chunk, sizeof chunk, LeftMs(o.timeoutMs, start), nullptr, got);
        if (n == os::NetResult::Ok) {
            // Once the answer is full, got becomes 0 and later chunks are dropped.
            if (r.answer.size() + got > kMaxAnswer) got = kMaxAnswer - r.answer.size();
            r.answer.insert(r.answer.end(), chunk, chunk + got);
            const size_t whole = proto::FrameSizeAtHead(r.answer.data(), r.answer.size());
            // With endAtAnswer, the call stops unless FrameSizeAtHead returns kFrameHeadMissing.
            // It stops when the head is reported as no frame, or when the buffer already holds the
            // whole frame size reported.
            if (o.endAtAnswer && whole != proto::kFrameHeadMissing &&
                (whole == proto::kNoFrameHere || r.answer.size() >= whole)) {
                r.end = CallEnd::HungUp;
                return;
            }
            continue;
        }
        // Any result other than Closed or TimedOut is recorded as Reset.
        r.end = n == os::NetResult::Closed     ? CallEnd::Closed
                : n == os::NetResult::TimedOut ? CallEnd::TimedOut
                                               : CallEnd::Reset;
        return;
    }
}

} // namespace

std::vector<uint8_t> CallerMessage(const CallerOptions& options) {
    if (!options.message.empty()) return options.message;
    return RealTimeRecordFrame(options.address, options.sequence);
}

// The result stays unconnected, with end NotConnected, when the address does not parse, the socket
// cannot be made or the connect fails. The NeverRead buffer size of 256 is set second, so it
// overrides recvBufferBytes. start is taken before the connect, so answerMs includes it.
CallResult Call(const CallerOptions& o) {
    CallResult r;
    uint32_t address = 0;
    if (!os::ParseIpv4(o.host.c_str(), address)) return r;
    const os::Socket s = os::TcpSocket();
    if (s == os::kInvalidSocket) return r;
    if (o.recvBufferBytes > 0) os::SocketSetRecvBuffer(s, o.recvBufferBytes);
    if (o.behaviour == CallerBehaviour::NeverRead) os::SocketSetRecvBuffer(s, 256);
    const auto start = Clock::now();
    if (os::TcpConnect(s, address, o.port, o.timeoutMs) != os::NetResult::Ok) {
        os::SocketClose(s);
        return r;
    }
    r.connected = true;
    const std::vector<uint8_t> message = CallerMessage(o);
    // CloseAtOnce, GoAway and NeverRead return early, so they skip the read and every answer
    // check; soundFrame, answersRecord and wrongAnswer stay false for them.
    switch (o.behaviour) {
    case CallerBehaviour::Record:
        SendAll(s, message.data(), message.size(), o.timeoutMs, r);
        break;
    case CallerBehaviour::Pieces:
        SendPieces(s, message, o, r);
        break;
    case CallerBehaviour::SendNothing:
        break;
    case CallerBehaviour::CloseAtOnce:
        os::SocketClose(s);
        r.end = CallEnd::LeftEarly;
        return r;
    case CallerBehaviour::GoAway:
        SendAll(s, message.data(), message.size(), o.timeoutMs, r);
        os::Sleep(o.goAwayAfterMs);
        os::SocketSetLinger(s, true, 0); // the close resets the connection
        os::SocketClose(s);
        r.end = CallEnd::LeftEarly;
        return r;
    case CallerBehaviour::Stall:
        // The lead bytes, the address, the length and a few bytes more.
        SendAll(s, message.data(), std::min<size_t>(message.size(), 10), o.timeoutMs, r);
        break;
    case CallerBehaviour::Flood: {
        // Bytes that begin no frame, in chunks, for as long as the host takes them.
        std::vector<uint8_t> chunk(std::min<size_t>(o.floodBytes, 65536), 0x5A);
        // Each send gets only what is left of timeoutMs since before the connect, so one timeout
        // bounds the whole flood. The default 1 MiB goes as 16 chunks of 65536 bytes.
        for (size_t left = o.floodBytes; left > 0;) {
            const size_t n = std::min(left, chunk.size());
            if (!SendAll(s, chunk.data(), n, LeftMs(o.timeoutMs, start), r)) break;
            left -= n;
        }
        break;
    }
    case CallerBehaviour::NeverRead:
        SendAll(s, message.data(), message.size(), o.timeoutMs, r);
        os::Sleep(o.holdMs);
        os::SocketClose(s);
        r.end = CallEnd::LeftEarly;
        return r;
    }
    if (o.readDelayMs > 0) os::Sleep(o.readDelayMs);
    ReadAnswer(s, o, r);
    os::SocketClose(s);
    r.answerMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.soundFrame = proto::FrameChecksumOk(r.answer.data(), r.answer.size());
    // The offset reads happen only after soundFrame holds, by short-circuit. An unsound answer is
    // neither ours nor wrong.
    const bool ours = r.soundFrame &&
                      proto::ReadLe16(r.answer.data() + proto::kAddressOffset) == o.address &&
                      r.answer[proto::kCommandOffset] == proto::kCmdRealTimeRecord;
    bool echoed = true;
    if (o.expectEcho) {
        // A sound frame's data is its size less 9. The echo must be exactly 4 data bytes: the low
        // 16 bits of sequence, little-endian, at offset 7 and the high 16 bits at offset 9, so
        // sequence 0x00020001 reads 1 then 2. Without expectEcho, every sound answer counts as
        // echoed.
        const size_t data = r.soundFrame ? r.answer.size() - 9 : 0;
        echoed = data == 4 && proto::ReadLe16(r.answer.data() + 7) == (o.sequence & 0xFFFF) &&
                 proto::ReadLe16(r.answer.data() + 9) == (o.sequence >> 16);
    }
    r.answersRecord = ours && echoed;
    r.wrongAnswer = r.soundFrame && !r.answersRecord;
    return r;
}

namespace {
const struct {
    const char* name;
    CallerBehaviour behaviour;
} kBehaviourNames[] = {
    {"record", CallerBehaviour::Record},     {"silent", CallerBehaviour::SendNothing},
    {"close", CallerBehaviour::CloseAtOnce}, {"pieces", CallerBehaviour::Pieces},
    {"go-away", CallerBehaviour::GoAway},    {"stall", CallerBehaviour::Stall},
    {"flood", CallerBehaviour::Flood},       {"never-read", CallerBehaviour::NeverRead},
};
} // namespace

bool CallerBehaviourByName(const char* name, CallerBehaviour& out) {
    for (const auto& b : kBehaviourNames) {
        // Record is in the table but refused here, so a command-line word selects only a
        // misbehaviour, while CallerBehaviourName can still name Record.
        if (std::strcmp(b.name, name) == 0 && b.behaviour != CallerBehaviour::Record) {
            out = b.behaviour;
            return true;
        }
    }
    return false;
}

const char* CallerBehaviourName(CallerBehaviour behaviour) {
    for (const auto& b : kBehaviourNames)
        if (b.behaviour == behaviour) return b.name;
    return "?";
}

const char* CallEndName(CallEnd end) {
    switch (end) {
    case CallEnd::Closed:
        return "host closed in order";
    case CallEnd::Reset:
        return "connection reset";
    case CallEnd::TimedOut:
        return "no end from the host in time";
    case CallEnd::NotConnected:
        return "could not connect";
    case CallEnd::LeftEarly:
        return "left before the answer";
    case CallEnd::HungUp:
        return "hung up once the answer was in";
    }
    return "?";
}

// Shows at most the first 48 answer bytes in hex, then " ..." if there are more. The verdict
// checks answersRecord before soundFrame, and an empty answer gets no verdict.
std::string DescribeCall(const CallResult& r) {
    std::string s;
    char b[64];
    std::snprintf(b, sizeof b, "sent %zu bytes, received %zu", r.sent, r.answer.size());
    s += b;
    if (!r.answer.empty()) {
        s += ":";
        const size_t shown = std::min<size_t>(r.answer.size(), 48);
        for (size_t i = 0; i < shown; ++i) {
            std::snprintf(b, sizeof b, " %02X", r.answer[i]);
            s += b;
        }
        if (shown < r.answer.size()) s += " ...";
        s += r.answersRecord ? " (sound answer frame)"
             : r.soundFrame  ? " (sound frame, but not for our record: a wrong answer)"
                             : " (not a sound frame)";
    }
    s += "; ";
    s += CallEndName(r.end);
    return s;
}

// Asks TcpListen for port 0, reads the port it got and closes the socket again; returns 0 when the
// listen fails.
uint16_t FreeLoopbackPort() {
    const os::Socket s = os::TcpSocket();
    uint16_t port = 0;
    if (os::TcpListen(s, 0, 1)) port = os::LocalPort(s);
    os::SocketClose(s);
    return port;
}

} // namespace velk::termsim
