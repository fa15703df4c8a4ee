// The OS layer's sockets over real loopback connections.
#include "os/os.h"
#include "os/poller.h"
#include "os/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace velk;

namespace {

// Bound on every wait that should end quickly, so a broken call fails the test instead of hanging
// it.
constexpr int kHangGuardMs = 10000;

// ParseIpv4 yields the address in network byte order (the parse test reads it through ntohl), the
// form TcpConnect is given here.
uint32_t Loopback() {
    uint32_t a = 0;
    EXPECT_TRUE(os::ParseIpv4("127.0.0.1", a));
    return a;
}

// A listener on a free loopback port and one connection to it.
struct Pair {
    os::Socket listener = os::TcpSocket();
    os::Socket client = os::TcpSocket();
    os::Socket server = os::kInvalidSocket;
    uint16_t port = 0;

    Pair() {
        // Port 0 lets the system pick a free port, read back by LocalPort; the connect can finish
        // before the accept because the listener queues it.
        EXPECT_TRUE(os::TcpListen(listener, 0, 8));
        port = os::LocalPort(listener);
        EXPECT_EQ(os::TcpConnect(client, Loopback(), port, kHangGuardMs), os::NetResult::Ok);
        EXPECT_EQ(os::TcpAccept(listener, kHangGuardMs, nullptr, server), os::NetResult::Ok);
    }
    // Tests that close a socket early set the member to kInvalidSocket, so the destructor does not
    // close that descriptor number again.
    ~Pair() {
        os::SocketClose(server);
        os::SocketClose(client);
        os::SocketClose(listener);
    }
};

// Up to three digits per part pass, leading zeros included (001 and 020 give 1 and 20), but four
// digits, values over 255, signs, spaces, empty parts and a fifth or missing part fail.
TEST(Ipv4Text, OnlyStrictDottedDecimalParses) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t host;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, ~0u},
        {"192.168.001.020", true, 0xC0A80114},
        {"256.0.0.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1..3.4", false, 0},
        {"0001.2.3.4", false, 0},
        {"localhost", false, 0},
        {"", false, 0},
        {"1.2.3.-4", false, 0},
        {"99999999999.1.1.1", false, 0},
    };
    for (const auto& c : cases) {
        // Preset to a value none of the accepted texts produce, so a success that never wrote the
        // result would show.
        uint32_t a = 0xDEADBEEF;
        EXPECT_EQ(os::ParseIpv4(c.text, a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ntohl(a), c.host) << c.text;
        }
    }
    uint32_t a = 0;
    EXPECT_FALSE(os::ParseIpv4(nullptr, a));
}

TEST(TcpSockets, BytesTravelBothWaysAndReceiveTakesWhatIsThere) {
    Pair p;
    const uint8_t out[] = {0xA5, 0xA5, 1, 0, 3, 0};
    size_t sent = 0, got = 0;
    ASSERT_EQ(os::SocketSend(p.client, out, sizeof out, kHangGuardMs, nullptr, sent),
              os::NetResult::Ok);
    EXPECT_EQ(sent, sizeof out);
    // The 64-byte receive returns as soon as the 6 bytes are there, with got telling how many,
    // rather than waiting to fill the buffer.
    uint8_t in[64] = {};
    ASSERT_EQ(os::SocketRecv(p.server, in, sizeof in, kHangGuardMs, nullptr, got),
              os::NetResult::Ok);
    EXPECT_EQ(std::vector<uint8_t>(in, in + got), std::vector<uint8_t>(out, out + sizeof out));
}

TEST(TcpSockets, ReceiveEndsOnTimeoutWakeAndClose) {
    Pair p;
    uint8_t in[16];
    size_t got = 0;
    EXPECT_EQ(os::SocketRecv(p.server, in, sizeof in, 20, nullptr, got), os::NetResult::TimedOut);

    os::Event wake;
    std::thread waker([&] { wake.Set(); });
    // A timeout of -1 means no limit, so only the event set by the other thread can end this
    // receive.
    EXPECT_EQ(os::SocketRecv(p.server, in, sizeof in, -1, &wake, got), os::NetResult::Woken);
    waker.join();

    os::SocketClose(p.client);
    p.client = os::kInvalidSocket;
    EXPECT_EQ(os::SocketRecv(p.server, in, sizeof in, kHangGuardMs, nullptr, got),
              os::NetResult::Closed);
}

TEST(TcpSockets, SendingToAClosedPeerIsAResultNotASignal) {
    Pair p;
    os::SocketClose(p.server);
    p.server = os::kInvalidSocket;
    // A large block, sent up to 50 times, makes a send run into the reset; had that raised
    // SIGPIPE, the process would end instead of getting Failed back.
    std::vector<uint8_t> big(1 << 20, 0x55);
    os::NetResult r = os::NetResult::Ok;
    size_t sent = 0;
    // The first send may still be taken by the kernel; a later one meets the reset.
    for (int i = 0; i < 50 && r == os::NetResult::Ok; ++i)
        r = os::SocketSend(p.client, big.data(), big.size(), kHangGuardMs, nullptr, sent);
    EXPECT_EQ(r, os::NetResult::Failed);
}

TEST(TcpSockets, DrainTakesEverythingWaitingAndNeverBlocks) {
    Pair p;
    std::vector<uint8_t> junk(20000, 0x33);
    size_t sent = 0;
    ASSERT_EQ(os::SocketSend(p.client, junk.data(), junk.size(), kHangGuardMs, nullptr, sent),
              os::NetResult::Ok);
    size_t drained = 0;
    uint8_t one;
    size_t got = 0;
    // Wait until all bytes have crossed loopback, then drain them in one call.
    while (drained < junk.size()) {
        // A zero-length receive is used only to wait until bytes are readable; SocketDrain then
        // discards whatever is queued and returns the count, which may be less than all while the
        // rest is still crossing.
        ASSERT_EQ(os::SocketRecv(p.server, &one, 0, kHangGuardMs, nullptr, got), os::NetResult::Ok);
        drained += os::SocketDrain(p.server);
    }
    EXPECT_EQ(drained, junk.size());
    EXPECT_EQ(os::SocketDrain(p.server), 0u);
}

TEST(TcpSockets, ConnectToAClosedPortIsRefused) {
    os::Socket l = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(l, 0, 1));
    const uint16_t port = os::LocalPort(l);
    // Closing the listener leaves the just-used port with nobody listening, so the connect is
    // refused instead of timing out.
    os::SocketClose(l);
    os::Socket c = os::TcpSocket();
    EXPECT_EQ(os::TcpConnect(c, Loopback(), port, kHangGuardMs), os::NetResult::Refused);
    os::SocketClose(c);
}

TEST(TcpSockets, AcceptIsWokenAndThePortRebindsAtOnceAfterClose) {
    os::Socket l = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(l, 0, 1));
    const uint16_t port = os::LocalPort(l);
    {
        // A connection that was served leaves the port in TIME_WAIT.
        os::Socket c = os::TcpSocket(), s = os::kInvalidSocket;
        ASSERT_EQ(os::TcpConnect(c, Loopback(), port, kHangGuardMs), os::NetResult::Ok);
        ASSERT_EQ(os::TcpAccept(l, kHangGuardMs, nullptr, s), os::NetResult::Ok);
        os::SocketClose(s);
        os::SocketClose(c);
    }
    os::Event wake;
    // Set before the call, so the accept returns Woken at once despite the unlimited timeout.
    wake.Set();
    os::Socket s = os::kInvalidSocket;
    EXPECT_EQ(os::TcpAccept(l, -1, &wake, s), os::NetResult::Woken);
    EXPECT_EQ(os::TcpAccept(l, 10, nullptr, s), os::NetResult::TimedOut);
    os::SocketClose(l);

    os::Socket again = os::TcpSocket();
    // Listening again on the same port must succeed with no wait, despite the served connection
    // above.
    EXPECT_TRUE(os::TcpListen(again, port, 1));
    os::SocketClose(again);
}

TEST(TcpSockets, OperationsOnTheInvalidSocketFail) {
    size_t n = 0;
    uint8_t b[4] = {};
    os::Socket s = os::kInvalidSocket;
    // Every call given kInvalidSocket reports failure; drain, which returns a count, reports 0.
    EXPECT_EQ(os::SocketSend(os::kInvalidSocket, b, 4, 10, nullptr, n), os::NetResult::Failed);
    EXPECT_EQ(os::SocketRecv(os::kInvalidSocket, b, 4, 10, nullptr, n), os::NetResult::Failed);
    EXPECT_EQ(os::TcpConnect(os::kInvalidSocket, Loopback(), 1, 10), os::NetResult::Failed);
    EXPECT_EQ(os::TcpAccept(os::kInvalidSocket, 10, nullptr, s), os::NetResult::Failed);
    EXPECT_FALSE(os::TcpListen(os::kInvalidSocket, 0, 1));
    EXPECT_EQ(os::SocketDrain(os::kInvalidSocket), 0u);
}

} // namespace

namespace {

// The kept poller reports each socket by its key, for what it is watched
// for; a socket watched for nothing is left out, even with a reset waiting;
// the wake event wins; a socket accepted at once carries its peer.
TEST(SocketPoller, ReportsByKeyWhatEachSocketIsWatchedFor) {
    Pair a, b;
    os::Poller poller;
    ASSERT_TRUE(poller.valid());
    ASSERT_TRUE(poller.Watch(a.server, os::kPollRead, 11));
    ASSERT_TRUE(poller.Watch(b.server, os::kPollRead, 22));
    EXPECT_EQ(poller.Size(), 2u);
    os::Poller::Ready ready[4];
    size_t got = 0;
    EXPECT_EQ(poller.Wait(ready, 4, got, 0, nullptr), os::NetResult::TimedOut);

    size_t n = 0;
    const uint8_t byte = 7;
    ASSERT_EQ(os::SocketSend(b.client, &byte, 1, kHangGuardMs, nullptr, n), os::NetResult::Ok);
    ASSERT_EQ(poller.Wait(ready, 4, got, kHangGuardMs, nullptr), os::NetResult::Ok);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(ready[0].key, 22u);
    EXPECT_EQ(ready[0].ready & os::kPollRead, os::kPollRead);

    // Watched for nothing: neither its bytes nor a reset are reported.
    ASSERT_TRUE(poller.Watch(b.server, 0, 22));
    // Linger on with time 0 makes the close send a reset instead of an orderly end, which the
    // poller must still hold back for a socket watched for nothing.
    os::SocketSetLinger(b.client, true, 0);
    os::SocketClose(b.client);
    b.client = os::kInvalidSocket;
    EXPECT_EQ(poller.Wait(ready, 4, got, 50, nullptr), os::NetResult::TimedOut);
    // Watched for room to send, under a new key.
    ASSERT_TRUE(poller.Watch(a.server, os::kPollWrite, 33));
    // Watching a.server again replaces both its mask and its key 11; nothing was sent to it, so
    // only the write bit is set.
    ASSERT_EQ(poller.Wait(ready, 4, got, kHangGuardMs, nullptr), os::NetResult::Ok);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(ready[0].key, 33u);
    EXPECT_EQ(ready[0].ready, os::kPollWrite);

    os::Event wake;
    wake.Set();
    // a.server is still writable, yet the set event makes Wait return Woken with nothing reported.
    EXPECT_EQ(poller.Wait(ready, 4, got, kHangGuardMs, &wake), os::NetResult::Woken);
    EXPECT_EQ(got, 0u);
    wake.Reset();
    poller.Forget(b.server);
    poller.Forget(a.server);
    EXPECT_EQ(poller.Size(), 0u);
    EXPECT_EQ(poller.Wait(ready, 4, got, 20, &wake), os::NetResult::TimedOut);
}

TEST(SocketPoller, AcceptNowTakesWhatWaitsWithItsPeer) {
    const os::Socket listener = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(listener, 0, 8));
    ASSERT_TRUE(os::SocketSetBlocking(listener, false));
    os::Socket s = os::kInvalidSocket;
    uint32_t address = 0;
    uint16_t port = 0;
    // The listener is non-blocking, so with no connection pending AcceptNow returns TimedOut at
    // once rather than waiting.
    EXPECT_EQ(os::TcpAcceptNow(listener, s, address, port), os::NetResult::TimedOut);
    const os::Socket client = os::TcpSocket();
    ASSERT_EQ(os::TcpConnect(client, Loopback(), os::LocalPort(listener), kHangGuardMs),
              os::NetResult::Ok);
    os::Poller poller;
    ASSERT_TRUE(poller.Watch(listener, os::kPollRead, 0));
    os::Poller::Ready ready[1];
    size_t got = 0;
    // Wait until the poller reports the listener readable, meaning a connection is queued, before
    // taking it.
    ASSERT_EQ(poller.Wait(ready, 1, got, kHangGuardMs, nullptr), os::NetResult::Ok);
    ASSERT_EQ(os::TcpAcceptNow(listener, s, address, port), os::NetResult::Ok);
    EXPECT_EQ(address, Loopback());
    uint32_t clientAddress = 0;
    uint16_t clientPort = 0;
    ASSERT_TRUE(os::PeerAddress(s, clientAddress, clientPort));
    // The port AcceptNow reports is the client's, the same one PeerAddress gives for the accepted
    // socket.
    EXPECT_EQ(port, clientPort);
    // Non-blocking already: a receive with nothing there does not wait.
    uint8_t byte = 0;
    size_t n = 0;
    EXPECT_EQ(os::SocketRecv(s, &byte, 1, 0, nullptr, n), os::NetResult::TimedOut);
    poller.Forget(listener);
    os::SocketClose(s);
    os::SocketClose(client);
    os::SocketClose(listener);
}

} // namespace
