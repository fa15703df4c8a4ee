// The TCP client: connecting, the exchange's result paths and how it reads a
// reply off the stream, over real loopback sockets against the terminal
// simulator or a peer played by hand.
#include "frames/frame.h"
#include "net_rig.h"
#include "session/datagram.h"
#include "session/tcp_link.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using velk::g_pSession;
using velk::termsim::Faults;
using velk::test::Bytes;
using velk::test::ClientSocket;
using velk::test::Frame;
using velk::test::NetRig;
using velk::test::Pending;
using velk::test::RawPeer;
using velk::test::WaitPending;

namespace {

using TcpClientTest = velk::test::NetTest;

constexpr int32_t kAddr = 1;

// A port where nothing listens: bound once, then let go.
uint16_t DeadPort() {
    const velk::os::Socket s = velk::os::TcpSocket();
    velk::os::TcpListen(s, 0, 1);
    const uint16_t port = velk::os::LocalPort(s);
    velk::os::SocketClose(s);
    return port;
}

// A network session of its own, for the tests that need no simulator.
struct NetSession {
    explicit NetSession(int32_t mode = 1) {
        host = VelkCreateWindow(
            [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
        open = OpenVelk(host, mode) == 1;
    }
    ~NetSession() {
        CloseVelk();
        VelkPumpMessages();
        VelkDestroyWindow(host);
    }
    VelkWnd host = 0;
    bool open = false;
};

uint32_t RecvTimeoutMs(velk::os::Socket s) {
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
    return static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

TEST_F(TcpClientTest, WithoutAConnectionNothingIsSent) {
    DisConnectTcpTerminal();
    const uint64_t before = rig->sim.FramesReceived();
    EXPECT_EQ(SetAddress(kAddr, 2), VELK_NO_REPLY);
    const uint8_t frame[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00};
    EXPECT_EQ(SendDataToTcpTerminal(frame, sizeof frame), 0);
    EXPECT_EQ(g_pSession->Result(), VELK_NO_REPLY);
    DisConnectTcpTerminal(); // a second disconnect does nothing
    EXPECT_EQ(ClientSocket(), velk::os::kInvalidSocket);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
}

TEST_F(TcpClientTest, SendDataToTcpTerminalLeavesTheReplyInTheSession) {
    const uint8_t frame[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00};
    ASSERT_EQ(SendDataToTcpTerminal(frame, sizeof frame), 1);
    EXPECT_EQ(g_pSession->Result(), VELK_OK);
    const Bytes reply(g_pSession->Reply().bytes,
                      g_pSession->Reply().bytes + g_pSession->Reply().count);
    EXPECT_EQ(reply, Frame(0x2E, {0x00}));
    EXPECT_EQ(SendDataToTcpTerminal(nullptr, 9), 0);
    EXPECT_EQ(SendDataToTcpTerminal(frame, -1), 0);
}

TEST_F(TcpClientTest, WaitTimeRuleAppliesAtConnect) {
    const struct {
        uint32_t set;
        uint32_t used;
    } cases[] = {{0, 5000}, {10001, 5000}, {0xFFFFFFFF, 5000}, {8000, 8000}, {10000, 10000}};
    for (const auto& c : cases) {
        ASSERT_TRUE(rig->Connect(c.set));
        EXPECT_EQ(g_pSession->WaitTime(), c.used) << c.set;
        EXPECT_EQ(RecvTimeoutMs(ClientSocket()), c.used) << c.set;
    }
    // A later SetWaitTime changes the network wait only at the next connect.
    SetWaitTime(300);
    EXPECT_EQ(g_pSession->Line().Tcp()->WaitTime(), 10000u);
}

TEST_F(TcpClientTest, ResultPathsOfTheExchange) {
    const struct {
        const char* name;
        Faults faults;
        int32_t result;
        const char* noReply = nullptr; // how the reason ends when nothing came
        const char* reason = nullptr;  // the whole reason otherwise
    } cases[] = {
        {"well-behaved", {}, VELK_OK},
        {"late but within the wait", {.delayMs = 50}, VELK_OK},
        {"in five pieces with gaps", {.splitPieces = 5, .splitGapMs = 15}, VELK_OK},
        {"another command byte",
         {.replyCommand = 0x40},
         VELK_OTHER_REPLY,
         nullptr,
         "the reply answers command 0x40, not 0x23 (a late reply, or two hosts on one line)"},
        {"refused", {.forcedStatus = 1}, VELK_REFUSED},
        {"a real-time record first",
         {.unsolicitedFirst = true, .unsolicitedGapMs = 0},
         VELK_OTHER_REPLY},
        // Bytes before the lead bytes are not the reply: skipped, however many.
        {"600 bytes before the reply", {.leading = Bytes(600, 0x5A)}, VELK_OK},
        {"a lone lead byte before the reply", {.leading = {0xA5, 0x00, 0x5A}}, VELK_OK},
        // On a shared connection another terminal's frame is not the reply.
        {"another terminal answers first", {.foreignFirst = 2}, VELK_OK},
        {"silent", {.silent = true}, VELK_OTHER_REPLY, " within 300 ms"},
        {"closes instead",
         {.closeInstead = true},
         VELK_OTHER_REPLY,
         ": the terminal closed the connection"},
        {"resets instead",
         {.resetInstead = true},
         VELK_OTHER_REPLY,
         ": the connection failed (reset)"},
    };
    for (const auto& c : cases) {
        // A short wait where the wait must end it; a generous one where the reply comes.
        ASSERT_TRUE(rig->Reset(c.faults.silent ? 300 : 5000)) << c.name;
        rig->sim.SetFaults(c.faults);
        StartComm(nullptr, nullptr); // a reason of its own, so a stale one cannot pass
        EXPECT_EQ(SetAddress(kAddr, 7), c.result) << c.name;
        // Nothing received: the reason names the terminal, where it was asked and how it ended.
        if (c.noReply != nullptr) {
            EXPECT_EQ(std::string(VelkLastErrorText()), "no reply from terminal 1 at 127.0.0.1:" +
                                                            std::to_string(rig->sim.TcpPort()) +
                                                            c.noReply)
                << c.name;
        }
        if (c.reason != nullptr) {
            EXPECT_STREQ(VelkLastErrorText(), c.reason) << c.name;
        }
    }
}

// Cards listed so that no lookup's answer is the one before it: 1 black,
// 2 white, 0 not listed, in turn.
constexpr uint32_t kCards[] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006};
constexpr uint8_t kFlags[] = {1, 2, 0, 1, 2, 0};

void ListCards(velk::termsim::Simulator& sim) {
    Bytes block = {4, 0, 0, 0, 0, 0, 0, 0}; // four entries; the last two cards stay unlisted
    for (int i : {0, 1, 3, 4})
        block.insert(block.end(), {static_cast<uint8_t>(kCards[i]),
                                   static_cast<uint8_t>(kCards[i] >> 8), 0, 0, kFlags[i]});
    sim.WithTerminal([&](velk::termsim::Terminal& t) {
        t.List().Clear();
        t.List().Download(block.data(), block.size(), 5);
    });
}

// The terminal answers the first request after the wait has ended and later
// ones at once: each later command still gets its own answer.
TEST_F(TcpClientTest, ALateReplyNeverAnswersALaterRequest) {
    const struct {
        const char* name;
        bool alternate; // lookups and count queries in turn
        int commands;
    } cases[] = {{"the same command", false, 5}, {"commands in turn", true, 20}};
    for (const auto& c : cases) {
        ASSERT_TRUE(rig->Reset(1500)) << c.name;
        ListCards(rig->sim);
        rig->sim.SetFaults({.delayMs = 30, .lateFirst = 1, .lateFirstMs = 2000});
        uint8_t flag = 0xEE;
        EXPECT_EQ(CardIsBlackOrWhite(kAddr, kCards[0], &flag), VELK_OTHER_REPLY) << c.name;
        EXPECT_TRUE(g_pSession->Line().Tcp()->OutOfStep()) << c.name;
        for (int i = 1; i <= c.commands; ++i) {
            if (c.alternate && i % 2 == 0) {
                uint32_t count = 0;
                EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_OK) << c.name << " " << i;
                EXPECT_EQ(count, 4u) << c.name << " " << i;
                continue;
            }
            const size_t card = static_cast<size_t>(i) % std::size(kCards);
            flag = 0xEE;
            EXPECT_EQ(CardIsBlackOrWhite(kAddr, kCards[card], &flag), VELK_OK)
                << c.name << " " << i;
            EXPECT_EQ(flag, kFlags[card]) << c.name << " " << i;
        }
    }
}

TEST_F(TcpClientTest, OnlyAFrameFromTheAskedAddressIsTheReply) {
    auto replyAddress = [] { return velk::proto::ReadLe16(g_pSession->Reply().bytes + 2); };
    // Only another terminal answers: no reply within the wait.
    ASSERT_TRUE(rig->Reset(500));
    rig->sim.SetFaults({.replyAddress = 2});
    EXPECT_EQ(SetAddress(kAddr, 7), VELK_OTHER_REPLY);
    // Another terminal's frame first, then the asked one's.
    ASSERT_TRUE(rig->Reset(2000));
    rig->sim.SetFaults({.foreignFirst = 2});
    EXPECT_EQ(SetAddress(kAddr, 7), VELK_OK);
    EXPECT_EQ(replyAddress(), kAddr);
    // The host's own bytes, when they are a frame, name the address too.
    const Bytes request = Frame(0x2E, {});
    EXPECT_EQ(SendDataToTcpTerminal(request.data(), static_cast<int32_t>(request.size())), 1);
    EXPECT_EQ(replyAddress(), kAddr);
    EXPECT_FALSE(g_pSession->Line().Tcp()->OutOfStep());
}

TEST_F(TcpClientTest, AClosedConnectionIsMadeAnewForTheNextCommand) {
    rig->sim.SetFaults({.closeInstead = true});
    EXPECT_EQ(InitTerminal(kAddr), VELK_OTHER_REPLY);
    EXPECT_TRUE(g_pSession->Line().Tcp()->OutOfStep());
    // The terminal is still there: the next command connects anew and is answered.
    rig->sim.ClearFaults();
    const uint64_t connections = rig->sim.TcpConnections();
    EXPECT_EQ(InitTerminal(kAddr), VELK_OK);
    EXPECT_FALSE(g_pSession->Line().Tcp()->OutOfStep());
    EXPECT_GT(rig->sim.TcpConnections(), connections);
}

TEST_F(TcpClientTest, BytesTheTerminalSentOnItsOwnAreAllDrained) {
    // More than the 500 bytes one small read would take.
    rig->sim.SendTcpBytes(Bytes(600, 0x11));
    ASSERT_TRUE(WaitPending(ClientSocket(), 600));
    uint8_t out[8] = {};
    EXPECT_EQ(ComminateTest(kAddr, out), VELK_OK);
    EXPECT_EQ(Pending(ClientSocket()), 0u);
}

TEST_F(TcpClientTest, BytesBehindAReplyStayForTheNextDrain) {
    rig->sim.SetFaults({.trailing = Bytes(600, 0x22)});
    EXPECT_EQ(InitTerminal(kAddr), VELK_OK);
    EXPECT_EQ(g_pSession->Reply().count, 10u);
    rig->sim.ClearFaults();
    ASSERT_TRUE(WaitPending(ClientSocket(), 600));
    uint8_t out[8] = {};
    EXPECT_EQ(ComminateTest(kAddr, out), VELK_OK);
}

TEST(TcpClient, RefusedConnectThenCommandsFailToSend) {
    NetSession session;
    ASSERT_TRUE(session.open);
    SetWaitTime(2000);
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", DeadPort()), 0);
    EXPECT_NE(ClientSocket(), velk::os::kInvalidSocket)
        << "the unconnected socket stays until disconnect";
    EXPECT_EQ(InitTerminal(kAddr), VELK_NOT_WRITTEN);
    DisConnectTcpTerminal();
    EXPECT_EQ(InitTerminal(kAddr), VELK_NO_REPLY);
}

TEST(TcpClient, AddressTextMustBeDottedDecimal) {
    NetSession session;
    ASSERT_TRUE(session.open);
    RawPeer peer;
    for (const char* text :
         {"", "127.0.0", "127.0.0.1.", "256.0.0.1", "localhost", " 127.0.0.1", "127.0.0.01x"}) {
        EXPECT_EQ(ConnectTcpTerminal(text, peer.Port()), 0) << text;
        EXPECT_EQ(InitTerminal(kAddr), VELK_NOT_WRITTEN) << text;
    }
    EXPECT_EQ(ConnectTcpTerminal(nullptr, peer.Port()), 0);
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
}

TEST(TcpClient, ReconnectAndCloseVelkCloseTheConnections) {
    RawPeer peer;
    {
        NetSession session;
        ASSERT_TRUE(session.open);
        ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
        ASSERT_TRUE(peer.Accept());
        // The first connection was closed before the second was made.
        uint8_t b = 0;
        size_t n = 0;
        const auto first = velk::os::SocketRecv(peer.accepted[0], &b, 1, 5000, nullptr, n);
        EXPECT_TRUE(first == velk::os::NetResult::Closed || first == velk::os::NetResult::Failed);
    } // CloseVelk without DisConnectTcpTerminal
    uint8_t b = 0;
    size_t n = 0;
    const auto second = velk::os::SocketRecv(peer.accepted[1], &b, 1, 5000, nullptr, n);
    EXPECT_TRUE(second == velk::os::NetResult::Closed || second == velk::os::NetResult::Failed);
}

TEST(TcpClient, ASerialSessionMakesNoConnection) {
    NetSession session(0);
    ASSERT_TRUE(session.open);
    RawPeer peer;
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 0);
    const uint8_t frame[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00};
    EXPECT_EQ(SendDataToTcpTerminal(frame, sizeof frame), 0);
    EXPECT_EQ(g_pSession->Result(), VELK_NOT_WRITTEN);
    DisConnectTcpTerminal();
    EXPECT_EQ(ClientSocket(), velk::os::kInvalidSocket);
}

// Replies played by hand: pieces split anywhere, oversized frames, data
// that is not a frame.
TEST(TcpClient, RepliesReadOffTheStream) {
    NetSession session;
    ASSERT_TRUE(session.open);
    RawPeer peer;
    SetWaitTime(3000);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
    ASSERT_TRUE(peer.Accept());
    const Bytes reply = Frame(0x2E, {0x00});
    const Bytes request = Frame(0x2E, {});

    // Every way of cutting the reply in two writes.
    for (size_t cut = 1; cut < reply.size(); ++cut) {
        std::thread terminal([&] {
            if (peer.Read(request.size()) != request) return;
            peer.Send(Bytes(reply.begin(), reply.begin() + static_cast<long>(cut)));
            peer.Send(Bytes(reply.begin() + static_cast<long>(cut), reply.end()));
        });
        EXPECT_EQ(InitTerminal(kAddr), VELK_OK) << "cut at " << cut;
        terminal.join();
    }

    // A frame longer than the reply buffer: what fits is judged (6), no more is read.
    {
        Bytes big(3100, 0x00);
        big[0] = big[1] = 0xA5;
        big[2] = kAddr;
        big[4] = 0x16; // length 3094: a 3100-byte frame
        big[5] = 0x0C;
        big[6] = 0x2E;
        std::thread terminal([&] {
            if (peer.Read(request.size()) == request) peer.Send(big);
        });
        EXPECT_EQ(InitTerminal(kAddr), VELK_BAD_LENGTH);
        terminal.join();
    }
}

// A reply must begin with the lead bytes: the same bytes without them are no
// reply, and the host's bytes that are no frame name no address.
TEST(TcpClient, RepliesStartWithTheLeadBytes) {
    NetSession session;
    ASSERT_TRUE(session.open);
    RawPeer peer;
    SetWaitTime(500);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
    ASSERT_TRUE(peer.Accept());
    const Bytes request = Frame(0x2E, {});
    Bytes noLead = Frame(0x2E, {0x00});
    noLead[0] = noLead[1] = 0x00;
    {
        std::thread terminal([&] {
            if (peer.Read(request.size()) == request) peer.Send(noLead);
        });
        EXPECT_EQ(InitTerminal(kAddr), VELK_OTHER_REPLY);
        terminal.join();
    }
    // Out of step now: the next command comes on a new connection.
    {
        Bytes reply = {0x5A, 0xA5, 0x01};
        const Bytes frame = Frame(0x2E, {0x00});
        reply.insert(reply.end(), frame.begin(), frame.end());
        std::thread terminal([&] {
            if (peer.Accept() && peer.Read(request.size()) == request) peer.Send(reply);
        });
        EXPECT_EQ(InitTerminal(kAddr), VELK_OK);
        terminal.join();
        EXPECT_EQ(
            Bytes(g_pSession->Reply().bytes, g_pSession->Reply().bytes + g_pSession->Reply().count),
            frame);
    }
    {
        const Bytes own = {0x01, 0x02, 0x03};
        Bytes other = Frame(0x2E, {0x00});
        other[2] = 0x07;
        std::thread terminal([&] {
            if (peer.Read(own.size()) == own) peer.Send(other);
        });
        EXPECT_EQ(SendDataToTcpTerminal(own.data(), static_cast<int32_t>(own.size())), 1);
        terminal.join();
    }
}

// A terminal that is gone: the connection cannot be made anew; each command
// says so with 1 and tries again, and a terminal that is back is reached.
TEST(TcpClient, AFailedReconnectGivesNotWrittenAndIsTriedAgain) {
    NetSession session;
    ASSERT_TRUE(session.open);
    auto peer = std::make_unique<RawPeer>();
    const uint16_t port = peer->Port();
    SetWaitTime(300);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", port), 1);
    ASSERT_TRUE(peer->Accept());
    EXPECT_EQ(InitTerminal(kAddr), VELK_OTHER_REPLY); // never answered
    peer.reset();                                     // the terminal goes
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(InitTerminal(kAddr), VELK_NOT_WRITTEN) << i;
        EXPECT_NE(std::string(VelkLastErrorText()).find("connecting anew"), std::string::npos)
            << VelkLastErrorText();
        EXPECT_TRUE(g_pSession->Line().Tcp()->OutOfStep());
    }
    velk::termsim::Simulator sim;
    ASSERT_TRUE(sim.StartTcp(port));
    EXPECT_EQ(InitTerminal(kAddr), VELK_OK);
    DisConnectTcpTerminal();
    EXPECT_EQ(InitTerminal(kAddr), VELK_NO_REPLY) << "disconnected: no connection is made";
}

// A host that closed its standard input gets its connection on descriptor 0:
// that is a connection like any other, and it goes with the session.
TEST(TcpClient, DescriptorZeroIsAConnection) {
    velk::termsim::Simulator sim;
    ASSERT_TRUE(sim.StartTcp());
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    bool gotZero = false;
    {
        NetSession session;
        ASSERT_TRUE(session.open);
        SetWaitTime(2000);
        close(0);
        EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", sim.TcpPort()), 1);
        gotZero = ClientSocket() == 0;
        EXPECT_TRUE(gotZero) << "descriptor " << ClientSocket();
        uint8_t out[8] = {};
        EXPECT_EQ(ComminateTest(kAddr, out), VELK_OK);
        EXPECT_EQ(InitTerminal(kAddr), VELK_OK);
    } // CloseVelk without DisConnectTcpTerminal
    errno = 0;
    const bool closed = fcntl(0, F_GETFD) == -1 && errno == EBADF;
    dup2(saved, 0);
    close(saved);
    if (gotZero) {
        EXPECT_TRUE(closed) << "the connection on descriptor 0 outlived the session";
    }
}

} // namespace
