// The TCP client: connecting, the exchange's result paths and how it reads a
// reply off the stream, over real loopback sockets against the terminal
// simulator or a peer played by hand.
#include "net_rig.h"
#include "session/datagram.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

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
    EXPECT_EQ(g_pSession->m_nResult, VELK_NO_REPLY);
    DisConnectTcpTerminal(); // a second disconnect does nothing
    EXPECT_EQ(ClientSocket(), 0);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
}

TEST_F(TcpClientTest, SendDataToTcpTerminalLeavesTheReplyInTheSession) {
    const uint8_t frame[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00};
    ASSERT_EQ(SendDataToTcpTerminal(frame, sizeof frame), 1);
    EXPECT_EQ(g_pSession->m_nResult, VELK_OK);
    const Bytes reply(g_pSession->m_RecvBuf.bytes,
                      g_pSession->m_RecvBuf.bytes + g_pSession->m_RecvBuf.count);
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
        EXPECT_EQ(g_pSession->m_nWaitTime, c.used) << c.set;
        EXPECT_EQ(RecvTimeoutMs(ClientSocket()), c.used) << c.set;
    }
    // A later SetWaitTime changes the network wait only at the next connect.
    SetWaitTime(300);
    EXPECT_EQ(g_pSession->m_nTcpWaitTime, 10000u);
}

TEST_F(TcpClientTest, ResultPathsOfTheExchange) {
    const struct {
        const char* name;
        Faults faults;
        int32_t result;
    } cases[] = {
        {"well-behaved", {}, VELK_OK},
        {"late but within the wait", {.delayMs = 50}, VELK_OK},
        {"in five pieces with gaps", {.splitPieces = 5, .splitGapMs = 15}, VELK_OK},
        {"another command byte", {.replyCommand = 0x40}, VELK_OTHER_REPLY},
        {"refused", {.forcedStatus = 1}, VELK_REFUSED},
        {"a real-time record first",
         {.unsolicitedFirst = true, .unsolicitedGapMs = 0},
         VELK_OTHER_REPLY},
        // Bytes that do not start as a frame are judged as they came.
        {"600 bytes before the reply", {.leading = Bytes(600, 0x5A)}, VELK_OTHER_REPLY},
        {"silent", {.silent = true}, VELK_OTHER_REPLY},
        {"closes instead", {.closeInstead = true}, VELK_OTHER_REPLY},
        {"resets instead", {.resetInstead = true}, VELK_OTHER_REPLY},
    };
    for (const auto& c : cases) {
        // A short wait where the wait must end it; a generous one where the reply comes.
        ASSERT_TRUE(rig->Reset(c.faults.silent ? 300 : 5000)) << c.name;
        rig->sim.SetFaults(c.faults);
        EXPECT_EQ(SetAddress(kAddr, 7), c.result) << c.name;
    }
}

TEST_F(TcpClientTest, AClosedConnectionGivesResultsNotASignal) {
    rig->sim.SetFaults({.closeInstead = true});
    EXPECT_EQ(InitTerminal(kAddr), VELK_OTHER_REPLY);
    // The terminal is gone: sending on the connection fails, as a result code.
    int32_t r = VELK_OK;
    for (int i = 0; i < 5 && r != VELK_NOT_WRITTEN; ++i) {
        r = InitTerminal(kAddr);
        EXPECT_TRUE(r == VELK_OTHER_REPLY || r == VELK_NOT_WRITTEN) << r;
    }
    EXPECT_EQ(r, VELK_NOT_WRITTEN);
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
    EXPECT_EQ(g_pSession->m_RecvBuf.count, 10u);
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
    EXPECT_NE(ClientSocket(), 0) << "the unconnected socket stays until disconnect";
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
    EXPECT_EQ(g_pSession->m_nResult, VELK_NOT_WRITTEN);
    DisConnectTcpTerminal();
    EXPECT_EQ(ClientSocket(), 0);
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

} // namespace
