// Handle sessions against the terminal simulator: every command of the
// command table on a handle and on the flat API gives the same bytes on the
// line and the same result; frames the terminal sends on its own reach the
// frame handler, none lost; the handle's checks and refusals.
#include "api/command_table.h"
#include "frames/frame.h"
#include "simulator.h"
#include "velk100.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using velk::termsim::Simulator;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kLine = "115200,n,8,0";

// What the arguments of a command point to: inputs of counting bytes, outputs
// filled with a marker so that what a command wrote shows.
struct Args {
    uint8_t in[600];
    uint8_t out[4096];
    uint16_t word = 0x0105;
    uint16_t outWord = 0xEEEE;
    int32_t count = 1;
    uint32_t outCount = 0xEEEE;
    Args() {
        for (size_t i = 0; i < sizeof in; ++i)
            in[i] = static_cast<uint8_t>(i + 1);
        std::memset(out, 0xEE, sizeof out);
    }
};

// One argument per parameter type; every number is 1 (terminal address 1,
// block 1, amount 1, ...), so no command moves the terminal elsewhere.
template <class T> T Arg(Args& a) {
    if constexpr (std::is_same_v<T, const uint8_t*>)
        return a.in;
    else if constexpr (std::is_same_v<T, uint8_t*>)
        return a.out;
    else if constexpr (std::is_same_v<T, const uint16_t*>)
        return &a.word;
    else if constexpr (std::is_same_v<T, uint16_t*>)
        return &a.outWord;
    else if constexpr (std::is_same_v<T, int32_t*>)
        return &a.count;
    else if constexpr (std::is_same_v<T, uint32_t*>)
        return &a.outCount;
    else
        return T{1};
}

template <class... P> int32_t CallFlat(int32_t (*f)(P...), Args& a) {
    return f(Arg<P>(a)...);
}
template <class... P>
int32_t CallHandle(int32_t (*f)(VelkSession*, P...), VelkSession* s, Args& a) {
    return f(s, Arg<P>(a)...);
}

struct Command {
    const char* name;
    int32_t (*flat)(Args&);
    int32_t (*handle)(VelkSession*, Args&);
};

#define VELK_TEST_ROW(name, params, call)                                                          \
    {#name, [](Args& a) { return CallFlat(&name, a); },                                            \
     [](VelkSession* s, Args& a) { return CallHandle(&VelkSession##name, s, a); }},
const Command kCommands[] = {VELK_COMMANDS(VELK_TEST_ROW)};
#undef VELK_TEST_ROW

// Two terminals alike, one per API, fed the same commands in the same order.
TEST(HandleSession, EveryCommandSendsTheSameBytesAndGivesTheSameResultAsTheFlatApi) {
    Simulator flatSim, handleSim;
    ASSERT_TRUE(flatSim.Start() && handleSim.Start());
    ASSERT_EQ(OpenVelk(0, 0), 1);
    ASSERT_EQ(StartComm(flatSim.LinePath().c_str(), kLine), 1);
    VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1);
    VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1);
    SetWaitTime(400);
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(VelkSessionSetWaitTime(session, 400), 400);
    ASSERT_EQ(VelkSessionStartComm(session, handleSim.LinePath().c_str(), kLine), 1);

    int answered = 0;
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        Args flatArgs, handleArgs;
        const int32_t flat = c.flat(flatArgs);
        const int32_t handle = c.handle(session, handleArgs);
        EXPECT_EQ(handle, flat);
        // Each simulator counts the requests it reads in its own time (one no
        // terminal answers may be counted after its command returned): wait,
        // bounded, until both have counted the same requests so far.
        for (int i = 0; i < 300 && handleSim.FramesReceived() != flatSim.FramesReceived(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(handleSim.FramesReceived(), flatSim.FramesReceived());
        EXPECT_EQ(handleSim.LastRequest(), flatSim.LastRequest());
        EXPECT_EQ(0, std::memcmp(handleArgs.out, flatArgs.out, sizeof flatArgs.out));
        EXPECT_EQ(handleArgs.outWord, flatArgs.outWord);
        EXPECT_EQ(handleArgs.count, flatArgs.count);
        EXPECT_EQ(handleArgs.outCount, flatArgs.outCount);
        if (flat == VELK_OK) ++answered;
    }
    // The rows are not all refusals: most commands reach the terminal and succeed.
    EXPECT_GT(answered, 40);
    VelkSessionClose(session);
    StopComm();
    CloseVelk();
}

// The same over TCP: a flat network session and a TCP handle session.
TEST(HandleSession, EveryCommandOverTcpMatchesTheFlatApi) {
    Simulator flatSim, handleSim;
    ASSERT_TRUE(flatSim.Start() && handleSim.Start());
    ASSERT_TRUE(flatSim.StartTcp() && handleSim.StartTcp());
    ASSERT_EQ(OpenVelk(0, 1), 1);
    SetWaitTime(400);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", flatSim.TcpPort()), 1);
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(VelkSessionSetWaitTime(session, 400), 400);
    ASSERT_EQ(VelkSessionConnectTcpTerminal(session, "127.0.0.1", handleSim.TcpPort()), 1);
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        Args flatArgs, handleArgs;
        EXPECT_EQ(c.handle(session, handleArgs), c.flat(flatArgs));
        for (int i = 0; i < 300 && handleSim.FramesReceived() != flatSim.FramesReceived(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(handleSim.FramesReceived(), flatSim.FramesReceived());
        EXPECT_EQ(handleSim.LastRequest(), flatSim.LastRequest());
        EXPECT_EQ(0, std::memcmp(handleArgs.out, flatArgs.out, sizeof flatArgs.out));
    }
    VelkSessionClose(session);
    DisConnectTcpTerminal();
    CloseVelk();
}

struct Received {
    std::vector<Bytes> frames;
    VelkSession* self = nullptr;
    int32_t nested = -1;   // what a command of its own session gave inside the handler
    bool stopLine = false; // the handler stops the session's line at its first frame
    int32_t lastReply = 0; // 1: the handler asks for the last reply and keeps what it gave
};

void VELK_CALL OnFrame(VelkSession* session, const uint8_t* frame, size_t size, void* context) {
    auto* r = static_cast<Received*>(context);
    r->frames.emplace_back(frame, frame + size);
    if (r->stopLine) VelkSessionStopComm(session);
    if (r->lastReply == 1) r->lastReply = VelkSessionLastReply(session, nullptr, 0);
    if (r->self == session) {
        uint8_t sn[6];
        r->nested = VelkSessionReadCardSN(session, 1, sn);
        VelkSessionClose(session); // refused: the session stays open
    }
}

class HandleFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        session = VelkSessionOpen(VELK_SESSION_SERIAL, &OnFrame, &received);
        ASSERT_NE(session, nullptr);
        VelkSessionSetWaitTime(session, 1000);
        ASSERT_EQ(VelkSessionStartComm(session, sim.LinePath().c_str(), kLine), 1);
    }
    void TearDown() override { VelkSessionClose(session); }
    // Polls until n frames came or about 3 s passed.
    void PollFor(size_t n) {
        for (int i = 0; i < 60 && received.frames.size() < n; ++i)
            ASSERT_GE(VelkSessionPoll(session, 50), 0);
    }
    Simulator sim;
    Received received;
    VelkSession* session = nullptr;
};

TEST_F(HandleFrames, FramesBetweenCommandsReachTheHandlerAtPollNoneLost) {
    const int fd = VelkSessionFd(session);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 20; ++i)
        sim.SendRealTimeRecord();
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1); // the descriptor tells that bytes wait
    PollFor(20);
    ASSERT_EQ(received.frames.size(), 20u);
    for (const Bytes& f : received.frames)
        EXPECT_EQ(f[6], 0x03); // real-time records, in whole
    EXPECT_EQ(VelkSessionPoll(session, 0), 0);
}

TEST_F(HandleFrames, FramesAroundACommandReachTheHandlerAndTheReplyIsTheCommands) {
    sim.SendRealTimeRecord(); // before the request: not its reply
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t sn[6] = {};
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_OK);
    EXPECT_EQ(sn[0], 0x1A);
    ASSERT_EQ(received.frames.size(), 1u);
    EXPECT_EQ(received.frames[0][6], 0x03);
    // A late frame after the command waits for the next poll.
    sim.SendRealTimeRecord();
    PollFor(2);
    EXPECT_EQ(received.frames.size(), 2u);
}

TEST_F(HandleFrames, TheHandlerCannotRunACommandOrCloseItsOwnSession) {
    received.self = session;
    sim.SendRealTimeRecord();
    PollFor(1);
    ASSERT_EQ(received.frames.size(), 1u);
    EXPECT_EQ(received.nested, VELK_NOT_WRITTEN);
    uint8_t sn[6] = {};
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_OK); // still open, still working
}

// The handler stops the line at the first frame: a command gives 1, a poll
// -1, each saying the host stopped the line (not that it failed).
TEST_F(HandleFrames, AHandlerThatStopsTheLineEndsTheCallWithAReason) {
    received.stopLine = true;
    for (const bool inCommand : {true, false}) {
        SCOPED_TRACE(inCommand ? "during a command" : "during a poll");
        received.frames.clear();
        if (inCommand) {
            sim.SetFaults({.unsolicitedFirst = true}); // a record ahead of the reply
            uint8_t sn[6] = {};
            EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_NOT_WRITTEN);
            sim.ClearFaults();
        } else {
            // Stopped by the handler in the first round.
            ASSERT_EQ(VelkSessionStartComm(session, sim.LinePath().c_str(), kLine), 1);
            sim.SendRealTimeRecord();
            sim.SendRealTimeRecord();
            int32_t polled = 0;
            for (int i = 0; i < 60 && (polled = VelkSessionPoll(session, 50)) == 0; ++i) {
            }
            EXPECT_EQ(polled, -1);
        }
        const std::string reason = VelkLastErrorText();
        EXPECT_NE(reason.find("stopped by the host"), std::string::npos) << reason;
        EXPECT_EQ(received.frames.size(), 1u);
    }
}

// Over TCP the handler runs inside a command too (frames drained before the
// request goes out): closing the session from there would free it under the
// command.
TEST(HandleSession, OverTcpTheHandlerCannotRunACommandOrCloseItsOwnSession) {
    Simulator sim;
    ASSERT_TRUE(sim.Start() && sim.StartTcp());
    Received received;
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, &OnFrame, &received);
    ASSERT_NE(session, nullptr);
    received.self = session;
    VelkSessionSetWaitTime(session, 1000);
    ASSERT_EQ(VelkSessionConnectTcpTerminal(session, "127.0.0.1", sim.TcpPort()), 1);
    uint8_t record[64];
    const uint8_t payload[28] = {1, 2, 3};
    const size_t n =
        velk::proto::BuildFrame(record, sizeof record, 1, 0x03, payload, sizeof payload);
    ASSERT_GT(n, 0u);
    // The record is sent once the simulator holds the connection, and the
    // command starts once it waits on the connection: the command's drain
    // hands it to the handler.
    for (int i = 0; i < 300 && sim.TcpConnections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.SendTcpBytes(Bytes(record, record + n));
    pollfd p{VelkSessionFd(session), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_EQ(VelkSessionInitTerminal(session, 1), VELK_OK); // the handler ran inside it
    EXPECT_EQ(received.frames.size(), 1u);
    EXPECT_EQ(received.nested, VELK_NOT_WRITTEN);
    EXPECT_EQ(VelkSessionInitTerminal(session, 1), VELK_OK); // still open, still working
    VelkSessionClose(session);
}

// The last reply as it came: the whole frame of the last command, none after
// a command that took none, the earlier one after a command refused before
// sending; the size alone for a buffer too small; refused from the handler.
TEST_F(HandleFrames, TheLastReplyIsTheLastCommandsFrameAsItCame) {
    uint8_t reply[64];
    EXPECT_EQ(VelkSessionLastReply(session, reply, sizeof reply), 0); // no command yet
    uint8_t sn[6] = {};
    ASSERT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_OK);
    // A5 A5, address 1, length, the command (0x06), the card's number, the sum.
    const int32_t size = VelkSessionLastReply(session, reply, sizeof reply);
    ASSERT_EQ(size, 9 + 6);
    EXPECT_EQ(reply[0], 0xA5);
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(reply[6], 0x06);
    EXPECT_EQ(0, std::memcmp(reply + 7, sn, 6));

    uint8_t small[8];
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(VelkSessionLastReply(session, small, sizeof small), size);
    for (uint8_t b : small)
        EXPECT_EQ(b, 0xEE); // nothing copied
    EXPECT_EQ(VelkSessionLastReply(session, nullptr, 0), size);
    EXPECT_EQ(VelkSessionLastReply(session, nullptr, 1), -1);
    EXPECT_EQ(VelkSessionLastReply(session, reply, -1), -1);

    // Refused before sending: the earlier reply stays.
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(VelkSessionLastReply(session, nullptr, 0), size);

    // A status reply of a refused card command: no card on the reader.
    sim.SetCardPresent(false);
    EXPECT_NE(VelkSessionReadCardSN(session, 1, sn), VELK_OK);
    ASSERT_EQ(VelkSessionLastReply(session, reply, sizeof reply), 10);
    EXPECT_EQ(reply[6], 0x06);
    EXPECT_EQ(reply[7], 1); // the terminal's status: no card
    sim.SetCardPresent(true);

    sim.SetFaults({.silent = true});
    VelkSessionSetWaitTime(session, 100);
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_NO_REPLY);
    EXPECT_EQ(VelkSessionLastReply(session, reply, sizeof reply), 0);
    sim.ClearFaults();

    // From the frame handler, inside a command's wait.
    received.lastReply = 1;
    sim.SetFaults({.unsolicitedFirst = true});
    VelkSessionSetWaitTime(session, 1000);
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_OK);
    EXPECT_EQ(received.lastReply, -1);
}

TEST(HandleSession, NullAndOtherThreadAreRefusedAndNothingIsSent) {
    uint8_t sn[6] = {};
    EXPECT_EQ(VelkSessionReadCardSN(nullptr, 1, sn), VELK_NOT_OPEN);
    EXPECT_EQ(VelkSessionStartComm(nullptr, "/dev/null", kLine), 0);
    EXPECT_EQ(VelkSessionPoll(nullptr, 0), -1);
    EXPECT_EQ(VelkSessionFd(nullptr), -1);
    EXPECT_EQ(VelkSessionLastReply(nullptr, sn, sizeof sn), -1);
    VelkSessionClose(nullptr);

    Simulator sim;
    ASSERT_TRUE(sim.Start());
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    ASSERT_EQ(VelkSessionStartComm(session, sim.LinePath().c_str(), kLine), 1);
    int32_t result = 0;
    std::string reason;
    std::thread other([&] {
        result = VelkSessionReadCardSN(session, 1, sn);
        reason = VelkLastErrorText();
        VelkSessionClose(session); // refused
    });
    other.join();
    EXPECT_EQ(result, VELK_NOT_WRITTEN);
    EXPECT_NE(reason.find("thread other than"), std::string::npos) << reason;
    EXPECT_EQ(sim.FramesReceived(), 0u);
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_OK);
    VelkSessionClose(session);
}

// A handle that was closed, closed twice or never opened is refused with 8
// (0, -1 or nothing where the export has no result code) and a reason, and
// nothing behind it is read (AddressSanitizer watches the closed one).
TEST(HandleSession, AHandleThatIsNotOpenIsRefusedAndNeverTouched) {
    VelkSession* closed = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    ASSERT_NE(closed, nullptr);
    VelkSessionClose(closed);
    alignas(64) static unsigned char junk[256]; // no session was ever there
    std::memset(junk, 0x5A, sizeof junk);
    auto* never = reinterpret_cast<VelkSession*>(junk);

    uint8_t sn[6] = {};
    const uint8_t data[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00};
    const struct {
        const char* name;
        int32_t (*call)(VelkSession*, uint8_t*, const uint8_t*);
        int32_t refused;
    } calls[] = {
        {"a command",
         [](VelkSession* s, uint8_t* out, const uint8_t*) {
             return VelkSessionReadCardSN(s, 1, out);
         },
         VELK_NOT_OPEN},
        {"a by-mode command",
         [](VelkSession* s, uint8_t*, const uint8_t*) { return VelkSessionInitTerminal(s, 1); },
         VELK_NOT_OPEN},
        {"SetWaitTime",
         [](VelkSession* s, uint8_t*, const uint8_t*) { return VelkSessionSetWaitTime(s, 100); },
         0},
        {"StartComm",
         [](VelkSession* s, uint8_t*, const uint8_t*) {
             return VelkSessionStartComm(s, "/dev/null", kLine);
         },
         0},
        {"StopComm",
         [](VelkSession* s, uint8_t*, const uint8_t*) { return VelkSessionStopComm(s); }, 0},
        {"ConnectTcpTerminal",
         [](VelkSession* s, uint8_t*, const uint8_t*) {
             return VelkSessionConnectTcpTerminal(s, "127.0.0.1", 1);
         },
         0},
        {"SendDataToTcpTerminal",
         [](VelkSession* s, uint8_t*, const uint8_t* bytes) {
             return VelkSessionSendDataToTcpTerminal(s, bytes, 9);
         },
         0},
        {"Fd",
         [](VelkSession* s, uint8_t*, const uint8_t*) {
             return static_cast<int32_t>(VelkSessionFd(s));
         },
         -1},
        {"Poll", [](VelkSession* s, uint8_t*, const uint8_t*) { return VelkSessionPoll(s, 0); },
         -1},
        {"LastReply",
         [](VelkSession* s, uint8_t* out, const uint8_t*) {
             return VelkSessionLastReply(s, out, 6);
         },
         -1},
        {"DisConnectTcpTerminal",
         [](VelkSession* s, uint8_t*, const uint8_t*) {
             VelkSessionDisConnectTcpTerminal(s);
             return 0;
         },
         0},
        {"Close",
         [](VelkSession* s, uint8_t*, const uint8_t*) {
             VelkSessionClose(s);
             return 0;
         },
         0},
    };
    for (VelkSession* handle : {closed, never}) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(handle == closed ? "closed: " : "never opened: ") + c.name);
            EXPECT_EQ(c.call(handle, sn, data), c.refused);
            const std::string reason = VelkLastErrorText();
            EXPECT_NE(reason.find("not an open session handle"), std::string::npos) << reason;
        }
    }
    for (unsigned char b : junk)
        ASSERT_EQ(b, 0x5A); // nothing written where no session was
}

TEST(HandleSession, SerialAndTcpCommandsFailCleanlyWithoutTheirLine) {
    uint8_t sn[6] = {};
    VelkSession* serial = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    EXPECT_EQ(VelkSessionReadCardSN(serial, 1, sn), VELK_NOT_WRITTEN); // no port
    EXPECT_EQ(VelkSessionConnectTcpTerminal(serial, "127.0.0.1", 1), 0);
    EXPECT_EQ(VelkSessionPoll(serial, 0), -1);
    VelkSessionClose(serial);
    VelkSession* tcp = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    EXPECT_EQ(VelkSessionStartComm(tcp, "/dev/null", kLine), 0);
    EXPECT_EQ(VelkSessionSetAddress(tcp, 1, 2), VELK_NO_REPLY); // no connection
    EXPECT_EQ(VelkSessionPoll(tcp, 0), -1);
    VelkSessionClose(tcp);
}

TEST(HandleSession, AHungUpLineEndsTheWaitAtOnce) {
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    ASSERT_EQ(VelkSessionStartComm(session, sim.LinePath().c_str(), kLine), 1);
    sim.Stop(); // the far end goes
    uint8_t sn[6] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VelkSessionReadCardSN(session, 1, sn), VELK_NOT_WRITTEN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(VelkSessionStopComm(session), 1);
    VelkSessionClose(session);
}

} // namespace
