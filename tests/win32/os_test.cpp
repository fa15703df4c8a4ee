// The Win32 backend of the OS layer itself, linked from the library's
// objects: sockets on loopback, thread queues and window timers.
#include "os/os.h"
#include "os/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace os = velk::os;

namespace {

// Every test here brackets its sockets between startup and cleanup of the socket layer; a failed
// startup stops the test before any socket is made.
class Sockets : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(os::SocketsStartup()); }
    void TearDown() override { os::SocketsCleanup(); }
};

// A parse failure marks the test failed but still returns 0, so the connect that follows fails too
// instead of the test stopping here.
uint32_t Loopback() {
    uint32_t address = 0;
    EXPECT_TRUE(os::ParseIpv4("127.0.0.1", address));
    return address;
}

TEST_F(Sockets, ConnectAcceptSendReceiveDrainAndClose) {
    os::Socket listener = os::TcpSocket();
    ASSERT_NE(listener, os::kInvalidSocket);
    // Port 0 lets the system choose a free port, which LocalPort reads back; 5 is the backlog.
    ASSERT_TRUE(os::TcpListen(listener, 0, 5));
    const uint16_t port = os::LocalPort(listener);
    ASSERT_NE(port, 0);

    os::Socket client = os::TcpSocket();
    ASSERT_EQ(os::TcpConnect(client, Loopback(), port, 5000), os::NetResult::Ok);
    os::Socket served = os::kInvalidSocket;
    ASSERT_EQ(os::TcpAccept(listener, 5000, nullptr, served), os::NetResult::Ok);
    // These option setters are only checked to succeed on an accepted socket; later steps do not
    // depend on the values.
    EXPECT_TRUE(os::SocketSetBlocking(served, true));
    EXPECT_TRUE(os::SocketSetTimeouts(served, 1000, 1000));
    EXPECT_TRUE(os::SocketSetRecvBuffer(served, 1000));
    EXPECT_TRUE(os::SocketSetLinger(served, true, 0));

    size_t sent = 0;
    ASSERT_EQ(os::SocketSend(client, "hello", 5, 5000, nullptr, sent), os::NetResult::Ok);
    EXPECT_EQ(sent, 5u);
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_EQ(os::SocketRecv(served, buffer, sizeof buffer, 5000, nullptr, got), os::NetResult::Ok);
    EXPECT_EQ(std::string(buffer, got), "hello");

    // Bytes waiting now are drained; nothing is waited for.
    ASSERT_EQ(os::SocketSend(served, "0123456789", 10, 5000, nullptr, sent), os::NetResult::Ok);
    // Reading one byte leaves nine of the ten bytes pending on the client.
    ASSERT_EQ(os::SocketRecv(client, buffer, 1, 5000, nullptr, got), os::NetResult::Ok);
    // Drain returns how many bytes it discarded; the loop retries every 10 ms, about a second at
    // most, until the pending bytes have arrived and been discarded.
    for (int i = 0; i < 100 && os::SocketDrain(client) == 0; ++i)
        os::Sleep(10); // the rest may still be on its way
    // Once emptied, a second drain finds nothing and returns 0 without waiting for more.
    EXPECT_EQ(os::SocketDrain(client), 0u);

    // A receive with nothing coming times out; the peer's close reads as Closed.
    EXPECT_EQ(os::SocketRecv(client, buffer, sizeof buffer, 50, nullptr, got),
              os::NetResult::TimedOut);
    // Shutting down the served side's send half gives the client end of stream, which must read as
    // Closed rather than TimedOut.
    os::SocketShutdownSend(served);
    EXPECT_EQ(os::SocketRecv(client, buffer, sizeof buffer, 5000, nullptr, got),
              os::NetResult::Closed);
    os::SocketClose(served);
    os::SocketClose(client);
    os::SocketClose(listener);
}

TEST_F(Sockets, WaitsEndWhenTheWakeEventIsSet) {
    os::Socket listener = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(listener, 0, 5));
    os::Event wake;
    os::Thread setter;
    // The comma operator sleeps 100 ms and then sets the event from the other thread.
    ASSERT_TRUE(setter.Start([&wake] { os::Sleep(100), wake.Set(); }, os::Priority::Normal));
    os::Socket accepted = os::kInvalidSocket;
    // A limit of -1 means no time limit, so only the wake event can end this accept; it must
    // return Woken and leave accepted invalid.
    EXPECT_EQ(os::TcpAccept(listener, -1, &wake, accepted), os::NetResult::Woken);
    EXPECT_EQ(accepted, os::kInvalidSocket);
    // The setter captures wake by reference, so it is joined before the event goes out of scope.
    EXPECT_TRUE(setter.Join(5000));
    os::SocketClose(listener);
}

// A peer that never reads: the send fills what the connection buffers, then
// ends at its time limit, or when the wake event is set, never blocking on.
TEST_F(Sockets, ASendThePeerNeverReadsEndsAtItsLimitOrOnWake) {
    os::Socket listener = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(listener, 0, 5));
    os::Socket client = os::TcpSocket();
    ASSERT_EQ(os::TcpConnect(client, Loopback(), os::LocalPort(listener), 5000), os::NetResult::Ok);
    os::Socket served = os::kInvalidSocket;
    ASSERT_EQ(os::TcpAccept(listener, 5000, nullptr, served), os::NetResult::Ok);
    // As the transports use it: blocking, with the system's send time-out off.
    ASSERT_TRUE(os::SocketSetBlocking(client, true));
    ASSERT_TRUE(os::SocketSetTimeouts(client, 0, 0));

    // 64 MiB (67,108,864 bytes) is far more than the connection can buffer while served is never
    // read, so the send cannot finish.
    std::string big(64 << 20, 'x');
    size_t sent = 0;
    EXPECT_EQ(os::SocketSend(client, big.data(), big.size(), 300, nullptr, sent),
              os::NetResult::TimedOut);
    // sent still reports the partial count when the limit ends the send.
    EXPECT_LT(sent, big.size());

    os::Event wake;
    os::Thread setter;
    ASSERT_TRUE(setter.Start([&wake] { os::Sleep(100), wake.Set(); }, os::Priority::Normal));
    // No time limit here: only the event set after 100 ms ends this send.
    EXPECT_EQ(os::SocketSend(client, big.data(), big.size(), -1, &wake, sent),
              os::NetResult::Woken);
    EXPECT_LT(sent, big.size());
    EXPECT_TRUE(setter.Join(5000));
    os::SocketClose(served);
    os::SocketClose(client);
    os::SocketClose(listener);
}

TEST_F(Sockets, ConnectingWhereNothingListensIsRefused) {
    os::Socket listener = os::TcpSocket();
    ASSERT_TRUE(os::TcpListen(listener, 0, 5));
    const uint16_t port = os::LocalPort(listener);
    os::SocketClose(listener); // the port is free again, and nothing listens
    os::Socket client = os::TcpSocket();
    EXPECT_EQ(os::TcpConnect(client, Loopback(), port, 5000), os::NetResult::Refused);
    os::SocketClose(client);
}

TEST(Threads, PostsReachAThreadUntilItClosesItsQueue) {
    os::Event go;
    os::Event closed;
    std::vector<os::Msg> left;
    os::Thread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            // The worker blocks until both posts are queued; if go is never set it goes on after 5
            // seconds.
            go.Wait(5000);
            // The messages still queued come back in posting order; after this the queue no longer
            // accepts posts, as the failing third post shows.
            left = os::CloseThreadQueue();
            closed.Set();
        },
        os::Priority::AboveNormal));
    ASSERT_TRUE(os::PostThreadMessage(worker.Id(), 0x401, 1, 2));
    ASSERT_TRUE(os::PostThreadMessage(worker.Id(), 0x402, 3, 4));
    go.Set();
    ASSERT_TRUE(closed.Wait(5000));
    EXPECT_FALSE(os::PostThreadMessage(worker.Id(), 0x403, 0, 0));
    ASSERT_TRUE(worker.Join(5000));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].msg, 0x401u);
    EXPECT_EQ(left[1].lParam, 4);
}

// Shared by both windows through their context pointer: a count of timer ticks and the ids at or
// above 0x400, in arrival order.
struct Seen {
    int timers = 0;
    std::vector<uint32_t> messages;
};

intptr_t Record(os::Wnd, uint32_t msg, uintptr_t, intptr_t, void* context) {
    auto* seen = static_cast<Seen*>(context);
    if (msg == os::kWmTimer) ++seen->timers;
    // The posted ids 0x500 to 0x50F pass this filter; the test expects exactly those 16, so no
    // other message at or above 0x400 may reach either window.
    if (msg >= 0x400) seen->messages.push_back(msg);
    return 0;
}

TEST(Windows, PostedMessagesInOrderAndATimerUntilKilled) {
    Seen seen;
    os::Wnd wnd = os::CreateWindow(&Record, &seen, 0, "STATIC");
    ASSERT_NE(wnd, 0u);
    os::Wnd child = os::CreateWindow(&Record, &seen, wnd, "STATIC");
    EXPECT_EQ(os::GetParent(child), wnd);
    EXPECT_EQ(os::FindChildWindow(wnd, "STATIC"), child);
    for (uint32_t m = 0x500; m < 0x510; ++m)
        ASSERT_TRUE(os::PostMessage(wnd, m, 0, 0));
    // Timer id 10 firing every 20 ms on the parent window.
    ASSERT_TRUE(os::SetTimer(wnd, 10, 20));
    // Up to 500 rounds of waiting at most 100 ms and pumping, ending once two ticks are counted;
    // all 16 posted messages must have been delivered by then.
    for (int i = 0; i < 500 && seen.timers < 2; ++i) {
        os::WaitMessage(100);
        os::PumpMessages();
    }
    EXPECT_GE(seen.timers, 2);
    ASSERT_EQ(seen.messages.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(seen.messages[i], 0x500 + i);
    EXPECT_TRUE(os::KillTimer(wnd, 10));
    EXPECT_TRUE(os::DestroyWindow(wnd));
    EXPECT_FALSE(os::IsWindow(child)); // children go with their parent
    // Posting to a destroyed window must fail.
    EXPECT_FALSE(os::PostMessage(wnd, 0x500, 0, 0));
}

TEST(LocalBlocks, AreZeroFilledAndKnowTheirSize) {
    auto* block = static_cast<uint8_t*>(os::LocalAlloc(33));
    ASSERT_NE(block, nullptr);
    // The block may be larger than requested, so only at least 33 bytes is required.
    EXPECT_GE(os::LocalSize(block), 33u);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(block[i], 0);
    os::LocalFree(block);
}

} // namespace
