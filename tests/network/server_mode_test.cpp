// Server mode over real loopback connections: terminals (the simulator's
// caller) call the library, the host window hears of each message and answers.
#include "caller.h"
#include "os/os.h"
#include "os/socket.h"
#include "server/message_registry.h"
#include "server/server_mode.h"
#include "session/datagram.h"
#include "velk100.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velk;
using termsim::CallEnd;
using termsim::CallerBehaviour;
using termsim::CallerOptions;
using termsim::CallResult;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kHangGuardMs = 30000;

struct Received {
    size_t count = 0;     // wParam
    Bytes bytes;          // the wParam bytes of the block
    size_t blockSize = 0; // what the block holds
    bool zeroTerminated = false;
};

// The host's answer to a record frame: the frame's address and command, the
// record's first four bytes (the caller's sequence) as payload.
Bytes AnswerFor(const Bytes& frame) {
    Bytes buffer(frame);
    buffer.resize(std::max<size_t>(frame.size(), 64));
    int32_t size = static_cast<int32_t>(buffer.size());
    Bytes payload(4, 0);
    if (frame.size() >= 11) std::copy(frame.begin() + 7, frame.begin() + 11, payload.begin());
    EXPECT_EQ(PackResponseByte(buffer.data(), &size, payload.data(), 4), VELK_OK);
    buffer.resize(static_cast<size_t>(size));
    return buffer;
}

// A host window: reads every WM_HOST_DATA from its block (GetData, as a host
// does, so that this thread's SendRealTimeResponse answers it), records it and
// frees the block, unless told to keep the blocks for answering later; when
// asked, answers each message inside its window procedure.
class Host {
  public:
    Host() : wnd(VelkCreateWindow(&Host::Proc, this)) {}
    ~Host() {
        VelkPumpMessages();
        FreeKept();
        VelkDestroyWindow(wnd);
    }

    // Pumps the calling thread until done() or the hang guard.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            VelkWaitMessage(20);
            VelkPumpMessages();
        }
        return true;
    }
    bool WaitMessages(size_t n) {
        return PumpUntil([&] { return messages.size() >= n; });
    }
    void FreeKept() {
        for (uint8_t* b : kept)
            VelkLocalFree(b);
        kept.clear();
    }

    const VelkWnd wnd;
    bool answerRecords = false; // answer each message of 11 bytes or more with AnswerFor
    Bytes fixedAnswer;          // or answer every message with these bytes
    bool keepBlocks = false;    // keep the blocks (in kept) instead of freeing them
    // Runs inside the window procedure after the message is read and recorded.
    std::function<void(uint8_t* block, size_t count)> onMessage;
    std::vector<Received> messages;
    std::vector<int32_t> answerResults; // what each SendRealTimeResponse returned
    std::vector<uint8_t*> kept;

  private:
    static intptr_t Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx) {
        if (msg != WM_HOST_DATA) return 0;
        auto* self = static_cast<Host*>(ctx);
        auto* block = reinterpret_cast<uint8_t*>(lParam);
        Received r;
        r.count = wParam;
        r.blockSize = os::LocalSize(block);
        if (block != nullptr && r.blockSize > wParam) {
            r.bytes.assign(block, block + wParam);
            r.zeroTerminated = block[wParam] == 0;
        }
        GetData(block, static_cast<int32_t>(wParam), nullptr, 0); // reads the message
        self->messages.push_back(r);
        if (!self->fixedAnswer.empty()) {
            self->answerResults.push_back(SendRealTimeResponse(
                self->fixedAnswer.data(), static_cast<int32_t>(self->fixedAnswer.size())));
        } else if (self->answerRecords && r.bytes.size() >= 11) {
            const Bytes answer = AnswerFor(r.bytes);
            self->answerResults.push_back(
                SendRealTimeResponse(answer.data(), static_cast<int32_t>(answer.size())));
        }
        if (self->onMessage) self->onMessage(block, wParam);
        if (self->keepBlocks)
            self->kept.push_back(block);
        else
            VelkLocalFree(block);
        return 0;
    }
};

CallerOptions CallerTo(uint16_t port, CallerBehaviour behaviour = CallerBehaviour::Record) {
    CallerOptions o;
    o.port = port;
    o.behaviour = behaviour;
    o.timeoutMs = kHangGuardMs;
    return o;
}

std::future<CallResult> CallAsync(const CallerOptions& o) {
    return std::async(std::launch::async, [o] { return termsim::Call(o); });
}

bool Ready(const std::future<CallResult>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The answer carries the caller's sequence behind the status-free payload start.
bool AnswerIsForSequence(const CallResult& r, uint32_t sequence) {
    if (!r.answersRecord || r.answer.size() != 13) return false;
    uint32_t got = 0;
    for (int i = 0; i < 4; ++i)
        got |= static_cast<uint32_t>(r.answer[7 + i]) << (8 * i);
    return got == sequence;
}

// The record frame of the caller with this sequence.
bool AnswerIsForSequenceFrame(const Bytes& frame, uint32_t sequence) {
    if (frame.size() < 11) return false;
    uint32_t got = 0;
    for (int i = 0; i < 4; ++i)
        got |= static_cast<uint32_t>(frame[7 + i]) << (8 * i);
    return got == sequence;
}

bool CanListenOn(uint16_t port) {
    const os::Socket s = os::TcpSocket();
    const bool ok = os::TcpListen(s, port, 1);
    os::SocketClose(s);
    return ok;
}

bool ServerRunning() {
    return g_pSession != nullptr && ServerModeIf(*g_pSession) != nullptr &&
           ServerModeIf(*g_pSession)->Running();
}

class ServerModeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenVelk(host.wnd, 1), 1); }
    void TearDown() override { CloseVelk(); }

    // Starts server mode on a free port and returns that port.
    uint16_t Start() {
        EXPECT_EQ(StartServerListen(0, 0), 1);
        EXPECT_TRUE(ServerRunning());
        return static_cast<uint16_t>(ServerModeOf(*g_pSession).ListenPort());
    }
    // Pumps the host while the call runs; returns its result.
    CallResult Await(std::future<CallResult>& call) {
        EXPECT_TRUE(host.PumpUntil([&] { return Ready(call); }));
        return call.get();
    }

    Host host;
};

// ---- Without a session, in serial mode, and the answer's arguments ----

TEST(ServerModeExports, WithoutSessionNothingHappens) {
    CloseVelk();
    const uint8_t answer[3] = {1, 2, 3};
    char text[8] = "xxxxxxx";
    EXPECT_EQ(StartServerListen(0, 0), 0);
    EXPECT_EQ(SendRealTimeResponse(answer, 3), 0);
    EXPECT_EQ(VelkAnswerMessage(answer, answer, 3), 0);
    EXPECT_EQ(VelkMessagePeer(answer, text, sizeof text), 0);
    EXPECT_STREQ(text, "xxxxxxx");
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), -1);
    StopServerListen();
    EXPECT_EQ(g_pSession, nullptr);
}

TEST(ServerModeExports, SerialSessionShowsOpenSocketFails) {
    static std::vector<std::string> boxes;
    VelkSetMessageBoxHandler([](const char* text, const char*, void*) { boxes.push_back(text); },
                             nullptr);
    Host host;
    ASSERT_EQ(OpenVelk(host.wnd, 0), 1);
    EXPECT_EQ(StartServerListen(0, 0), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Open Socket Fails"});
    EXPECT_FALSE(ServerRunning());
    CloseVelk();
    VelkSetMessageBoxHandler(nullptr, nullptr);
}

// Refused arguments store nothing and leave the read standing; the answer
// then goes out whole, once: a second one without a new read is refused.
TEST_F(ServerModeTest, AnswerArgumentsAreCheckedAndAReadAnswersOnce) {
    Bytes big(3001);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    const uint16_t port = Start();
    auto call = CallAsync(CallerTo(port));
    ASSERT_TRUE(host.WaitMessages(1)); // read in the window procedure, not answered

    struct Case {
        const char* what;
        const uint8_t* data;
        int32_t length;
    } refused[] = {
        {"null data", nullptr, 3},
        {"null data, length 0", nullptr, 0},
        {"negative length", big.data(), -1},
        {"most negative length", big.data(), INT32_MIN},
        {"one byte more than the buffer", big.data(), 3001},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(SendRealTimeResponse(c.data, c.length), 0) << c.what;
        EXPECT_EQ(ServerModeOf(*g_pSession).LastAnswer().count, 0u) << c.what;
        EXPECT_STREQ(VelkLastErrorText(), "answer: no data, a negative length or more than 3000 "
                                          "bytes");
    }
    EXPECT_EQ(SendRealTimeResponse(big.data(), 3000), 3000);
    // Server mode keeps the last answer given.
    const FrameBuffer last = ServerModeOf(*g_pSession).LastAnswer();
    EXPECT_EQ(last.count, 3000u);
    EXPECT_EQ(Bytes(last.bytes, last.bytes + 3000), Bytes(big.begin(), big.begin() + 3000));
    EXPECT_EQ(SendRealTimeResponse(big.data(), 5), 0);
    EXPECT_NE(std::string(VelkLastErrorText()).find("has read no server-mode message"),
              std::string::npos)
        << VelkLastErrorText();
    const CallResult r = Await(call);
    EXPECT_EQ(r.answer, Bytes(big.begin(), big.begin() + 3000));
    EXPECT_EQ(r.end, CallEnd::Closed);
}

TEST_F(ServerModeTest, PortInUseLeavesServerModeOff) {
    const os::Socket other = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(other, 0, 1));
    const uint16_t port = os::LocalPort(other);
    EXPECT_EQ(StartServerListen(0, port), 0);
    EXPECT_FALSE(ServerRunning());
    StopServerListen(); // with server mode off: the pause, nothing else
    EXPECT_FALSE(ServerRunning());
    os::SocketClose(other);
}

// ---- The exchange ----

TEST_F(ServerModeTest, TwentyBytesInThirteenOutAndASecondStartChangesNothing) {
    SetWaitTime(0);
    const uint16_t port = Start();

    CallerOptions raw = CallerTo(port);
    for (uint8_t i = 0; i < 20; ++i)
        raw.message.push_back(static_cast<uint8_t>(0x30 + i));
    auto call = CallAsync(raw);
    ASSERT_TRUE(host.WaitMessages(1));
    const Received& m = host.messages[0];
    EXPECT_EQ(m.count, 20u);
    EXPECT_EQ(m.blockSize, 21u);
    EXPECT_TRUE(m.zeroTerminated);
    EXPECT_EQ(m.bytes, raw.message);
    // A wait time of 0 becomes 6000 ms with the first connection, and stays.
    EXPECT_EQ(g_pSession->WaitTime(), 6000u);

    // Answered after the window procedure, on the thread that read it.
    const Bytes answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(SendRealTimeResponse(answer.data(), 13), 13);
    const CallResult r = Await(call);
    EXPECT_EQ(r.answer, answer);
    EXPECT_FALSE(r.soundFrame); // the caller tells a frame from other bytes
    EXPECT_EQ(r.end, CallEnd::Closed);

    // Running already: 1, and the port stays.
    const uint16_t otherPort = termsim::FreeLoopbackPort();
    EXPECT_EQ(StartServerListen(0, otherPort), 1);
    EXPECT_EQ(ServerModeOf(*g_pSession).ListenPort(), port);
    host.answerRecords = true;
    CallerOptions record = CallerTo(port);
    record.sequence = 77;
    auto second = CallAsync(record);
    EXPECT_TRUE(AnswerIsForSequence(Await(second), 77));
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), 2);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_HANDED), 2);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ANSWERED), 2);
}

// Connections without a byte of message never reach the host (counted as
// empty); a record the host does not answer ends after the wait time (counted
// as timed out); an answer given while no message was read goes nowhere.
TEST_F(ServerModeTest, EmptyConnectionsAreNotPostedAndAStrayAnswerIsRefused) {
    SetWaitTime(500);
    const uint16_t port = Start();
    const uint8_t stray[13] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(SendRealTimeResponse(stray, 13), 0);

    // Sends nothing: the connection ends at the wait time.
    auto silent = CallAsync(CallerTo(port, CallerBehaviour::SendNothing));
    CallResult r = Await(silent);
    EXPECT_TRUE(r.answer.empty());
    EXPECT_EQ(r.end, CallEnd::Closed);
    // Connects and closes at once.
    EXPECT_EQ(termsim::Call(CallerTo(port, CallerBehaviour::CloseAtOnce)).end, CallEnd::LeftEarly);
    EXPECT_TRUE(host.PumpUntil([] { return VelkServerCount(VELK_SERVER_EMPTY) == 2; }));

    // A record the host does not answer: no bytes back, the connection ends.
    auto unanswered = CallAsync(CallerTo(port));
    r = Await(unanswered);
    EXPECT_TRUE(r.answer.empty());
    EXPECT_EQ(r.end, CallEnd::Closed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].count, 37u);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_TIMED_OUT), 1);
    // Read, but its terminal waits no more: refused, and nothing goes anywhere.
    EXPECT_EQ(SendRealTimeResponse(stray, 13), 0);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), 3);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_HANDED), 1);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ANSWERED), 0);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_REFUSED), 0);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_STOPPED + 1), -1);
    EXPECT_EQ(VelkServerCount(-1), -1);
}

// An answer given the moment the host is told (here on the accept thread,
// right after the post) is the one sent.
TEST_F(ServerModeTest, AnswerGivenAtOnceIsNeverWiped) {
    static const uint8_t kAnswer[5] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    std::atomic<bool> answerInHook{true};
    CServerMode& server = ServerModeOf(*g_pSession);
    server.SetPostedHook([&answerInHook, &server](const uint8_t* block) {
        if (answerInHook) server.Answer(net::BlockConnection(block), kAnswer, sizeof kAnswer);
    });
    const uint16_t port = Start();
    auto call = CallAsync(CallerTo(port));
    const CallResult first = Await(call);
    EXPECT_EQ(first.answer, Bytes(kAnswer, kAnswer + sizeof kAnswer));
    answerInHook = false;

    // Many callers at once, each answered by the window procedure: every one
    // gets its own answer.
    host.answerRecords = true;
    std::vector<std::future<CallResult>> calls;
    for (uint32_t i = 0; i < 30; ++i) {
        CallerOptions o = CallerTo(port);
        o.sequence = 100 + i;
        o.expectEcho = true;
        calls.push_back(CallAsync(o));
    }
    for (uint32_t i = 0; i < calls.size(); ++i) {
        const CallResult r = Await(calls[i]);
        EXPECT_TRUE(AnswerIsForSequence(r, 100 + i)) << termsim::DescribeCall(r);
        EXPECT_FALSE(r.wrongAnswer);
        EXPECT_EQ(r.end, CallEnd::Closed);
    }
}

// A host that answers and stops server mode at once: the stop comes before
// the accept thread takes the answer, and the answer still goes out.
TEST_F(ServerModeTest, AnswerGivenRightBeforeTheStopStillGoesOut) {
    static const uint8_t kAnswer[4] = {0x10, 0x20, 0x30, 0x40};
    CServerMode& server = ServerModeOf(*g_pSession);
    std::atomic<bool> stopSeen{false};
    server.SetPostedHook([&server, &stopSeen](const uint8_t* block) {
        server.Answer(net::BlockConnection(block), kAnswer, sizeof kAnswer);
        // Hold the accept thread until the host's stop has begun.
        const auto guard =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        while (!server.Stopping() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopSeen = server.Stopping();
    });
    const uint16_t port = Start();
    auto call = CallAsync(CallerTo(port));
    EXPECT_TRUE(host.PumpUntil([this] { return !host.messages.empty(); }));
    StopServerListen();
    const CallResult r = call.get();
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(r.answer, Bytes(kAnswer, kAnswer + sizeof kAnswer)) << termsim::DescribeCall(r);
}

// The answer still on its way when the library ends the connection arrives
// whole, followed by an orderly end, even to a caller that reads late
// through a small receive buffer.
TEST_F(ServerModeTest, WholeAnswerReachesASlowReaderBeforeAnOrderlyClose) {
    host.fixedAnswer.resize(3000);
    for (size_t i = 0; i < host.fixedAnswer.size(); ++i)
        host.fixedAnswer[i] = static_cast<uint8_t>(i * 13 + 1);
    const uint16_t port = Start();
    CallerOptions slow = CallerTo(port);
    slow.recvBufferBytes = 1024;
    slow.readDelayMs = 300;
    auto call = CallAsync(slow);
    const CallResult r = Await(call);
    EXPECT_EQ(r.answer, host.fixedAnswer);
    EXPECT_EQ(r.end, CallEnd::Closed);
}

TEST_F(ServerModeTest, FrameInPiecesReachesTheHostWhole) {
    const uint16_t port = Start();
    host.answerRecords = true;
    CallerOptions pieces = CallerTo(port, CallerBehaviour::Pieces);
    pieces.pieces = 4;
    pieces.pieceGapMs = 50;
    pieces.sequence = 5;
    auto call = CallAsync(pieces);
    EXPECT_TRUE(AnswerIsForSequence(Await(call), 5));
    ASSERT_EQ(host.messages.size(), 1u);
    const Bytes frame = termsim::CallerMessage(pieces);
    ASSERT_EQ(host.messages[0].bytes, frame);
    uint8_t record[28] = {};
    int32_t records = -1;
    EXPECT_EQ(GetRealTimeRecord(host.messages[0].bytes.data(),
                                static_cast<int32_t>(host.messages[0].count), record, &records),
              VELK_OK);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(Bytes(record, record + 28), Bytes(frame.begin() + 7, frame.begin() + 35));

    // A frame longer than the receive buffer: its first 1000 bytes make the
    // message; the rest is read away, so the answer still arrives in order.
    CallerOptions longFrame = CallerTo(port);
    longFrame.message.assign(1200, 0x5A);
    longFrame.message[0] = longFrame.message[1] = 0xA5;
    longFrame.message[4] = 0xAA; // length 1194: 1200 bytes
    longFrame.message[5] = 0x04;
    host.fixedAnswer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    auto longCall = CallAsync(longFrame);
    const CallResult r = Await(longCall);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].bytes,
              Bytes(longFrame.message.begin(), longFrame.message.begin() + 1000));
    EXPECT_EQ(r.answer, host.fixedAnswer);
    EXPECT_EQ(r.end, CallEnd::Closed);
}

// A terminal that resets the connection before the host answers: its message
// can no longer be answered (0, and no signal), and the next terminal is
// served as usual.
TEST_F(ServerModeTest, CallerGoneBeforeTheAnswerEndsNothing) {
    const uint16_t port = Start();
    host.keepBlocks = true;
    std::promise<void> hostSawIt;
    auto goneBeforeAnswer = std::async(std::launch::async, [&] {
        const os::Socket s = os::TcpSocket();
        uint32_t loopback = 0;
        os::ParseIpv4("127.0.0.1", loopback);
        if (os::TcpConnect(s, loopback, port, kHangGuardMs) == os::NetResult::Ok) {
            const Bytes frame = termsim::CallerMessage(CallerOptions{});
            size_t sent = 0;
            os::SocketSend(s, frame.data(), frame.size(), kHangGuardMs, nullptr, sent);
            hostSawIt.get_future().wait();
            os::SocketSetLinger(s, true, 0);
        }
        os::SocketClose(s); // resets the connection
    });
    ASSERT_TRUE(host.WaitMessages(1));
    const uint8_t* block = host.kept[0];
    char peer[32] = {};
    EXPECT_GT(VelkMessagePeer(block, peer, sizeof peer), 0);
    EXPECT_EQ(std::string(peer).rfind("127.0.0.1:", 0), 0u) << peer;
    hostSawIt.set_value();
    goneBeforeAnswer.get();
    // The library sees the reset and forgets the message.
    EXPECT_TRUE(host.PumpUntil([&] { return VelkMessagePeer(block, peer, sizeof peer) == 0; }));
    EXPECT_STREQ(peer, "");
    const Bytes answer = AnswerFor(host.messages[0].bytes);
    EXPECT_EQ(VelkAnswerMessage(block, answer.data(), static_cast<int32_t>(answer.size())), 0);
    EXPECT_EQ(SendRealTimeResponse(answer.data(), static_cast<int32_t>(answer.size())), 0);
    host.FreeKept();
    host.keepBlocks = false;

    // Also one from the simulator that goes away right after its frame.
    CallerOptions goAway = CallerTo(port, CallerBehaviour::GoAway);
    EXPECT_EQ(termsim::Call(goAway).end, CallEnd::LeftEarly);

    host.answerRecords = true;
    CallerOptions next = CallerTo(port);
    next.sequence = 9;
    auto call = CallAsync(next);
    EXPECT_TRUE(AnswerIsForSequence(Await(call), 9));
}

// ---- Answers bound to their message ----

// The slow host: it reads message 1 and is busy beyond the wait time;
// meanwhile terminal 2 calls and waits. Then the host answers message 1. That
// answer is refused and reaches nobody; terminal 2 gets the answer to its own
// message. Terminal 2 calls only once message 1 has timed out, so its own wait
// is still young when the host gets to it, however slow the machine.
TEST_F(ServerModeTest, ASlowHostsAnswerNeverReachesTheNextTerminal) {
    SetWaitTime(1000);
    std::atomic<int> posted{0};
    ServerModeOf(*g_pSession).SetPostedHook([&posted](const uint8_t*) { ++posted; });
    const uint16_t port = Start();
    std::future<CallResult> second;
    int32_t lateAnswer = -1;
    std::string lateReason;
    host.onMessage = [&](uint8_t* block, size_t count) {
        const Bytes message(block, block + count);
        if (AnswerIsForSequenceFrame(message, 1)) {
            const auto guard =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
            const auto waitFor = [&](auto done) {
                while (!done() && std::chrono::steady_clock::now() < guard)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            // Busy: terminal 1's wait ends, then terminal 2 calls and is posted.
            waitFor([] { return VelkServerCount(VELK_SERVER_TIMED_OUT) >= 1; });
            CallerOptions o = CallerTo(port);
            o.sequence = 2;
            o.expectEcho = true;
            second = CallAsync(o);
            waitFor([&] { return posted >= 2; });
            const Bytes answer = AnswerFor(message);
            lateAnswer = SendRealTimeResponse(answer.data(), static_cast<int32_t>(answer.size()));
            lateReason = VelkLastErrorText();
        } else {
            const Bytes answer = AnswerFor(message);
            host.answerResults.push_back(
                SendRealTimeResponse(answer.data(), static_cast<int32_t>(answer.size())));
        }
    };
    CallerOptions first = CallerTo(port);
    first.sequence = 1;
    first.expectEcho = true;
    auto call = CallAsync(first);
    const CallResult r1 = Await(call);
    EXPECT_TRUE(r1.answer.empty()) << termsim::DescribeCall(r1);
    ASSERT_TRUE(host.PumpUntil([&] { return second.valid() && Ready(second); }));
    const CallResult r2 = second.get();
    EXPECT_EQ(lateAnswer, 0);
    EXPECT_TRUE(lateReason.find("no longer waits") != std::string::npos ||
                lateReason.find("has ended") != std::string::npos)
        << lateReason;
    EXPECT_TRUE(AnswerIsForSequence(r2, 2)) << termsim::DescribeCall(r2);
    EXPECT_FALSE(r2.wrongAnswer);
    EXPECT_EQ(host.answerResults, std::vector<int32_t>{13});
}

// A host that keeps the blocks and answers later, out of order, names each
// message by its block: every terminal gets its own answer; a block whose
// connection has ended, or any other pointer, answers nothing.
TEST_F(ServerModeTest, LaterAnswersByBlockReachTheirOwnTerminals) {
    SetWaitTime(5000);
    host.keepBlocks = true;
    const uint16_t port = Start();
    std::vector<std::future<CallResult>> calls;
    for (uint32_t i = 0; i < 3; ++i) {
        CallerOptions o = CallerTo(port);
        o.sequence = 40 + i;
        o.address = static_cast<uint16_t>(10 + i);
        o.expectEcho = true;
        calls.push_back(CallAsync(o));
    }
    ASSERT_TRUE(host.WaitMessages(3));
    // The thread's last read is the third message; it is answered by block below.
    for (size_t k = host.kept.size(); k-- > 0;) {
        const Bytes answer = AnswerFor(host.messages[k].bytes);
        EXPECT_EQ(
            VelkAnswerMessage(host.kept[k] + 5, answer.data(), static_cast<int32_t>(answer.size())),
            13);
        EXPECT_EQ(
            VelkAnswerMessage(host.kept[k], answer.data(), static_cast<int32_t>(answer.size())), 0)
            << "answered once";
    }
    const uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(SendRealTimeResponse(four, 4), 0) << "the read was answered";
    for (auto& c : calls) {
        const CallResult r = Await(c);
        EXPECT_TRUE(r.answersRecord) << termsim::DescribeCall(r);
    }
    const uint8_t other[4] = {};
    EXPECT_EQ(VelkAnswerMessage(other, other, 4), 0);
    // Closed after the answers: the blocks name nothing any more.
    EXPECT_TRUE(host.PumpUntil([&] { return net::RegisteredBlocks() == 0; }));
    EXPECT_EQ(VelkAnswerMessage(host.kept[0], other, 4), 0);
    host.FreeKept();
}

// The new exports belong to the session's thread.
TEST_F(ServerModeTest, NewExportsRefuseOtherThreads) {
    const uint8_t b[4] = {};
    char text[8] = "xxxxxxx";
    std::thread([&] {
        EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), -1);
        EXPECT_EQ(VelkAnswerMessage(b, b, 4), 0);
        EXPECT_EQ(VelkMessagePeer(b, text, sizeof text), 0);
        EXPECT_STREQ(VelkLastErrorText(),
                     "refused: called from a thread other than the one that opened the session");
    }).join();
    EXPECT_STREQ(text, "xxxxxxx");
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), 0);
}

// ---- Terminals side by side ----

struct HostileCase {
    const char* name;
    std::vector<CallerBehaviour> kinds; // 20 peers, these kinds in turn
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerModeHostile : public ServerModeTest,
                          public ::testing::WithParamInterface<HostileCase> {};

// Twenty hostile peers are connected first; with a wait time of 3000 ms, an
// honest caller is answered before that time has passed (one at a time, a
// single silent or stalled peer would hold it a whole wait time).
TEST_P(ServerModeHostile, DelayNoHonestCaller) {
    constexpr uint32_t kWaitMs = 3000;
    constexpr int kPeers = 20;
    SetWaitTime(kWaitMs);
    host.answerRecords = true;
    const uint16_t port = Start();
    std::vector<std::future<CallResult>> peers;
    for (int i = 0; i < kPeers; ++i) {
        CallerOptions o = CallerTo(port, GetParam().kinds[i % GetParam().kinds.size()]);
        o.address = static_cast<uint16_t>(100 + i);
        o.holdMs = kWaitMs; // never-read: held past the honest call
        peers.push_back(CallAsync(o));
    }
    EXPECT_TRUE(host.PumpUntil([&] { return VelkServerCount(VELK_SERVER_ACCEPTED) >= kPeers; }));

    CallerOptions honest = CallerTo(port);
    honest.sequence = 4242;
    honest.expectEcho = true;
    auto call = CallAsync(honest);
    const CallResult r = Await(call);
    EXPECT_TRUE(AnswerIsForSequence(r, 4242)) << termsim::DescribeCall(r);
    EXPECT_LT(r.answerMs, kWaitMs) << "the honest caller waited behind a hostile one";
    CloseVelk(); // ends every peer's connection
    for (auto& p : peers)
        p.get();
    // No flood reached the host beyond one message's 1000 bytes.
    for (const Received& m : host.messages)
        EXPECT_LE(m.count, 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ServerModeHostile,
    ::testing::Values(HostileCase{"ConnectAndClose", {CallerBehaviour::CloseAtOnce}},
                      HostileCase{"Silent", {CallerBehaviour::SendNothing}},
                      HostileCase{"StalledMidFrame", {CallerBehaviour::Stall}},
                      HostileCase{"Flood", {CallerBehaviour::Flood}},
                      HostileCase{"NeverRead", {CallerBehaviour::NeverRead}},
                      HostileCase{"AllKinds",
                                  {CallerBehaviour::CloseAtOnce, CallerBehaviour::SendNothing,
                                   CallerBehaviour::Stall, CallerBehaviour::Flood,
                                   CallerBehaviour::NeverRead}}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file for one test: VELK100_SETTINGS names it while it lives.
class SettingsFileFor {
  public:
    explicit SettingsFileFor(const std::string& text) {
        char name[] = "/tmp/velk_server_settingsXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        std::ofstream(path_) << text;
        setenv("VELK100_SETTINGS", path_.c_str(), 1);
    }
    ~SettingsFileFor() {
        unsetenv("VELK100_SETTINGS");
        std::remove(path_.c_str());
    }

  private:
    std::string path_;
};

// Beyond server_max_connections a terminal is closed at once (long before
// the wait time) and counted; the connections served go on.
TEST(ServerModeLimit, BeyondTheMaximumACallerIsRefusedAtOnceAndCounted) {
    SettingsFileFor settings("server_max_connections = 3\n");
    Host host;
    ASSERT_EQ(OpenVelk(host.wnd, 1), 1);
    SetWaitTime(10000);
    ASSERT_EQ(StartServerListen(0, 0), 1);
    const uint16_t port = static_cast<uint16_t>(ServerModeOf(*g_pSession).ListenPort());
    std::vector<std::future<CallResult>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(CallAsync(CallerTo(port, CallerBehaviour::SendNothing)));
    EXPECT_TRUE(host.PumpUntil([] { return VelkServerCount(VELK_SERVER_ACCEPTED) == 3; }));

    auto refused = CallAsync(CallerTo(port));
    EXPECT_TRUE(host.PumpUntil([&] { return Ready(refused); }));
    const CallResult r = refused.get();
    EXPECT_TRUE(r.answer.empty());
    EXPECT_NE(r.end, CallEnd::TimedOut);
    EXPECT_LT(r.answerMs, 10000) << "refused only when the wait time of the others ended";
    EXPECT_EQ(VelkServerCount(VELK_SERVER_REFUSED), 1);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), 3);
    EXPECT_TRUE(host.messages.empty());
    CloseVelk();
    for (auto& f : silent)
        EXPECT_EQ(f.get().end, CallEnd::Closed);
}

// ---- Every connection's end is counted ----

// The counts every connection taken into service ends in, one each.
constexpr int kEnds[] = {VELK_SERVER_EMPTY,    VELK_SERVER_BROKEN,    VELK_SERVER_UNPOSTED,
                         VELK_SERVER_ANSWERED, VELK_SERVER_TIMED_OUT, VELK_SERVER_DECLINED,
                         VELK_SERVER_GONE,     VELK_SERVER_UNTAKEN,   VELK_SERVER_STOPPED};

int EndsCounted() {
    int sum = 0;
    for (const int which : kEnds)
        sum += VelkServerCount(which);
    return sum;
}

// A connection that has sent bytes.
os::Socket ConnectAndSend(uint16_t port, const Bytes& bytes) {
    const os::Socket s = os::TcpSocket();
    uint32_t loopback = 0;
    os::ParseIpv4("127.0.0.1", loopback);
    size_t sent = 0;
    if (os::TcpConnect(s, loopback, port, kHangGuardMs) == os::NetResult::Ok)
        os::SocketSend(s, bytes.data(), bytes.size(), kHangGuardMs, nullptr, sent);
    return s;
}

void Reset(os::Socket s) {
    os::SocketSetLinger(s, true, 0);
    os::SocketClose(s);
}

struct EndCase {
    const char* name;
    int count; // the one count the connection ends in
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerModeEnds : public ServerModeTest, public ::testing::WithParamInterface<EndCase> {};

// One connection of each kind ends in its own count and in no other, and the
// counts of ends add up to the connections accepted.
TEST_P(ServerModeEnds, EachEndHasItsOwnCount) {
    const EndCase& c = GetParam();
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    SetWaitTime(c.count == VELK_SERVER_STOPPED ? 10000 : 400);
    const uint16_t port = Start();
    const Bytes frame = termsim::CallerMessage(CallerOptions{});
    std::future<CallResult> call;
    std::function<bool()> ended = [] { return EndsCounted() >= 1; };
    switch (c.count) {
    case VELK_SERVER_EMPTY:
        call = CallAsync(CallerTo(port, CallerBehaviour::CloseAtOnce));
        break;
    case VELK_SERVER_BROKEN: { // part of a frame, then a reset
        const os::Socket s = ConnectAndSend(port, Bytes(frame.begin(), frame.begin() + 10));
        EXPECT_TRUE(host.PumpUntil([] { return VelkServerCount(VELK_SERVER_ACCEPTED) == 1; }));
        Reset(s);
        break;
    }
    case VELK_SERVER_UNPOSTED: // the host window has gone
        host.PumpUntil([] { return true; });
        VelkDestroyWindow(host.wnd);
        call = CallAsync(CallerTo(port));
        break;
    case VELK_SERVER_ANSWERED:
        host.answerRecords = true;
        call = CallAsync(CallerTo(port));
        break;
    case VELK_SERVER_TIMED_OUT:
        call = CallAsync(CallerTo(port));
        break;
    case VELK_SERVER_DECLINED:
        host.onMessage = [](uint8_t*, size_t) {
            static const uint8_t none = 0;
            SendRealTimeResponse(&none, 0);
        };
        call = CallAsync(CallerTo(port));
        break;
    case VELK_SERVER_GONE: { // the whole frame, then a reset before the answer
        host.keepBlocks = true;
        const os::Socket s = ConnectAndSend(port, frame);
        EXPECT_TRUE(host.WaitMessages(1));
        Reset(s);
        break;
    }
    case VELK_SERVER_STOPPED: // still silent when the stop comes
        call = CallAsync(CallerTo(port, CallerBehaviour::SendNothing));
        ended = [] { return VelkServerCount(VELK_SERVER_ACCEPTED) == 1; };
        break;
    }
    EXPECT_TRUE(host.PumpUntil(ended));
    StopServerListen();
    if (call.valid()) {
        EXPECT_NE(call.get().end, CallEnd::TimedOut);
    }
    for (const int which : kEnds)
        EXPECT_EQ(VelkServerCount(which), which == c.count ? 1 : 0) << "count " << which;
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), 1);
    EXPECT_EQ(EndsCounted(), VelkServerCount(VELK_SERVER_ACCEPTED));
    host.FreeKept();
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ServerModeEnds,
                         ::testing::Values(EndCase{"Empty", VELK_SERVER_EMPTY},
                                           EndCase{"Broken", VELK_SERVER_BROKEN},
                                           EndCase{"Unposted", VELK_SERVER_UNPOSTED},
                                           EndCase{"Answered", VELK_SERVER_ANSWERED},
                                           EndCase{"TimedOut", VELK_SERVER_TIMED_OUT},
                                           EndCase{"Declined", VELK_SERVER_DECLINED},
                                           EndCase{"Gone", VELK_SERVER_GONE},
                                           EndCase{"Stopped", VELK_SERVER_STOPPED}),
                         [](const auto& info) { return std::string(info.param.name); });

// Thousands of callers, hundreds at once, as a busy site has them: every one
// gets its own answer, and every connection's end is counted. (Here hosts free
// their blocks while connections still live, and the heap gives those blocks
// out again first: a message's block was once given up after a few of them.)
TEST(ServerModeLoad, ThousandsOfCallersAreEachAnsweredAndCounted) {
    constexpr int kCallers = 5000;
    constexpr int kAtOnce = 200;
    SettingsFileFor settings("server_max_connections = 4096\nno_fixed_pauses = on\n");
    Host host;
    host.answerRecords = true;
    ASSERT_EQ(OpenVelk(host.wnd, 1), 1);
    SetWaitTime(10000);
    ASSERT_EQ(StartServerListen(0, 0), 1);
    const uint16_t port = static_cast<uint16_t>(ServerModeOf(*g_pSession).ListenPort());
    std::atomic<int> next{0}, own{0}, done{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kAtOnce; ++t) {
        callers.emplace_back([&] {
            for (int i; (i = next++) < kCallers;) {
                CallerOptions o = CallerTo(port);
                o.sequence = static_cast<uint32_t>(i);
                o.address = static_cast<uint16_t>(1 + i % 60000);
                if (AnswerIsForSequence(termsim::Call(o), o.sequence)) ++own;
            }
            ++done;
        });
    }
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (done < kAtOnce && std::chrono::steady_clock::now() < guard) {
        VelkWaitMessage(20);
        VelkPumpMessages();
    }
    EXPECT_EQ(done, kAtOnce);
    for (auto& t : callers)
        t.join();
    StopServerListen();
    EXPECT_EQ(own, kCallers);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ACCEPTED), kCallers);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_HANDED), kCallers);
    EXPECT_EQ(VelkServerCount(VELK_SERVER_ANSWERED), kCallers);
    EXPECT_EQ(EndsCounted(), VelkServerCount(VELK_SERVER_ACCEPTED));
    CloseVelk();
}

// ---- Stop and close during each wait of the accept thread ----

size_t CountEntries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

enum class Wait { Accept, Receive, Answer, PeerClose, Crowd };
enum class End { Stop, CloseWithHost, CloseWithoutHost };
struct StopCase {
    const char* name;
    Wait wait;
    End end;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerModeStop : public ::testing::TestWithParam<StopCase> {};

// However the thread is held up, StopServerListen and CloseVelk return with
// the thread gone, the caller's connection ended, the port free again and no
// thread, descriptor or block left behind.
TEST_P(ServerModeStop, ReturnsAndLeavesNothing) {
    const StopCase& c = GetParam();
    Host host;
    // A sanitizer's runtime starts a helper thread with the first thread: let it.
    std::thread([] {}).join();
    const size_t fdsBefore = CountEntries("/proc/self/fd");
    const size_t tasksBefore = CountEntries("/proc/self/task");

    ASSERT_EQ(OpenVelk(c.end == End::CloseWithoutHost ? 0 : host.wnd, 1), 1);
    SetWaitTime(10000);
    // Tells when the host has been told; answers at once where the terminal's
    // close is what the thread waits for.
    std::atomic<bool> posted{false};
    const bool answer = c.wait == Wait::PeerClose;
    CServerMode& server = ServerModeOf(*g_pSession);
    server.SetPostedHook([&posted, &server, answer](const uint8_t* block) {
        static const uint8_t kAnswer[2] = {0x0A, 0x0B};
        if (answer) server.Answer(net::BlockConnection(block), kAnswer, 2);
        posted = true;
    });
    ASSERT_EQ(StartServerListen(0, 0), 1);
    const uint16_t port = static_cast<uint16_t>(ServerModeOf(*g_pSession).ListenPort());

    std::future<CallResult> call;
    std::promise<void> release;
    std::atomic<bool> answerRead{false};
    std::future<void> holder;
    std::vector<std::future<CallResult>> crowd;
    switch (c.wait) {
    case Wait::Accept:
        break;
    case Wait::Receive:
        call = CallAsync(CallerTo(port, CallerBehaviour::SendNothing));
        break;
    case Wait::Answer:
        call = CallAsync(CallerTo(port));
        ASSERT_TRUE(host.PumpUntil([&] { return posted.load(); }));
        break;
    case Wait::PeerClose:
        // Reads the answer and the library's end, then keeps its side open.
        holder = std::async(std::launch::async, [&, f = release.get_future()] {
            const os::Socket s = os::TcpSocket();
            uint32_t loopback = 0;
            os::ParseIpv4("127.0.0.1", loopback);
            if (os::TcpConnect(s, loopback, port, kHangGuardMs) == os::NetResult::Ok) {
                const Bytes frame = termsim::CallerMessage(CallerOptions{});
                size_t n = 0;
                os::SocketSend(s, frame.data(), frame.size(), kHangGuardMs, nullptr, n);
                uint8_t buf[16];
                while (os::SocketRecv(s, buf, sizeof buf, kHangGuardMs, nullptr, n) ==
                       os::NetResult::Ok) {
                }
            }
            answerRead = true;
            f.wait();
            os::SocketClose(s);
        });
        ASSERT_TRUE(host.PumpUntil([&] { return answerRead.load(); }));
        break;
    case Wait::Crowd:
        // Peers of every kind in each phase, and a record waiting for its answer.
        for (int i = 0; i < 15; ++i) {
            static const CallerBehaviour kKinds[] = {
                CallerBehaviour::SendNothing, CallerBehaviour::Stall, CallerBehaviour::Flood,
                CallerBehaviour::NeverRead, CallerBehaviour::CloseAtOnce};
            CallerOptions o = CallerTo(port, kKinds[i % 5]);
            o.holdMs = 300;
            crowd.push_back(CallAsync(o));
        }
        call = CallAsync(CallerTo(port));
        // Flood, never-read and the record are posted at once.
        ASSERT_TRUE(host.PumpUntil([&] {
            return VelkServerCount(VELK_SERVER_ACCEPTED) >= 16 &&
                   VelkServerCount(VELK_SERVER_HANDED) >= 7;
        }));
        break;
    }

    if (c.end == End::Stop) {
        StopServerListen();
        EXPECT_FALSE(ServerRunning());
        EXPECT_TRUE(CanListenOn(port));
    }
    CloseVelk();
    VelkPumpMessages();
    EXPECT_TRUE(CanListenOn(port));
    if (call.valid()) {
        const CallResult r = call.get();
        EXPECT_TRUE(r.answer.empty());
        EXPECT_NE(r.end, CallEnd::TimedOut);
    }
    if (holder.valid()) {
        release.set_value();
        holder.get();
    }
    for (auto& f : crowd)
        EXPECT_NE(f.get().end, CallEnd::TimedOut);
    EXPECT_EQ(net::RegisteredBlocks(), 0u);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    // A joined thread can stay listed for a moment after its join returns; a
    // thread the runtime started before the count may have ended since (TSan).
    EXPECT_TRUE(host.PumpUntil([&] { return CountEntries("/proc/self/task") <= tasksBefore; }))
        << CountEntries("/proc/self/task") << " threads, " << tasksBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, ServerModeStop,
    ::testing::Values(StopCase{"StopWhileAccepting", Wait::Accept, End::Stop},
                      StopCase{"StopWhileReceiving", Wait::Receive, End::Stop},
                      StopCase{"StopWhileWaitingForTheAnswer", Wait::Answer, End::Stop},
                      StopCase{"StopWhileWaitingForTheTerminalsClose", Wait::PeerClose, End::Stop},
                      StopCase{"StopWithACrowdOfEveryKind", Wait::Crowd, End::Stop},
                      StopCase{"CloseWithACrowdOfEveryKind", Wait::Crowd, End::CloseWithHost},
                      StopCase{"CloseWhileWaitingForTheAnswer", Wait::Answer, End::CloseWithHost},
                      StopCase{"CloseWithoutHostWhileWaitingForTheAnswer", Wait::Answer,
                               End::CloseWithoutHost}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
