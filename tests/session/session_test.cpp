// The session: its windows, message routing, wait state and serial forwarding.
#include "cards/session_keys.h"
#include "host_window.h"
#include "pty.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes count the heap themselves (malloc statistics are not theirs).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace velk;
using velk::test::HostWindow;
using velk::test::Pty;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Posts one terminal-shaped frame to the session window, as a serial host does.
void PostFrame(VelkWnd sessionWnd, const std::vector<uint8_t>& frame) {
    auto* block = static_cast<uint8_t*>(VelkLocalAlloc(frame.size() + 1));
    std::memcpy(block, frame.data(), frame.size());
    ASSERT_EQ(VelkPostMessage(sessionWnd, WM_SESSION_FRAME, frame.size(),
                              reinterpret_cast<intptr_t>(block)),
              1);
}

std::vector<uint8_t> FrameWithCommand(uint8_t command, size_t size = 9) {
    std::vector<uint8_t> f(size, 0);
    f[0] = f[1] = 0xA5;
    f[2] = 1;
    f[4] = static_cast<uint8_t>(size - 6);
    f[5] = static_cast<uint8_t>((size - 6) >> 8);
    f[6] = command;
    return f;
}

class SessionTest : public ::testing::Test {
  protected:
    void TearDown() override {
        CloseVelk();
        host.PumpFor(0);
    }
    VelkWnd SessionWindow() const { return VelkFindChildWindow(host.Handle(), "ToolbarWindow32"); }
    HostWindow host;
};

TEST_F(SessionTest, OpenCreatesTheSessionWindowUnderTheHostAndCloseRemovesIt) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    EXPECT_EQ(g_bOpen, 1);
    ASSERT_NE(g_pSession, nullptr);
    EXPECT_EQ(SessionWindow(), g_pSession->SessionWindow());
    EXPECT_FALSE(g_pSession->Networked());
    EXPECT_NE(g_pSession->Line().Serial(), nullptr);
    EXPECT_EQ(g_pSession->WaitTime(), 0u);
    const uint8_t sectors[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(velk::cards::CardKeysOf(*g_pSession).sectors, sectors, 5), 0);
    CloseVelk();
    EXPECT_EQ(g_bOpen, 0);
    EXPECT_EQ(g_pSession, nullptr);
    EXPECT_EQ(SessionWindow(), 0u);
    CloseVelk(); // a second close does nothing
    EXPECT_EQ(g_bOpen, 0);
}

TEST_F(SessionTest, WithoutAHostWindowTheSessionLivesUnderAHiddenStaticParent) {
    ASSERT_EQ(OpenVelk(0, 0), 1);
    os::Wnd session = g_pSession->SessionWindow();
    ASSERT_NE(session, 0u);
    os::Wnd parent = os::GetParent(session);
    ASSERT_NE(parent, 0u);
    EXPECT_EQ(os::GetParent(parent), 0u);
    EXPECT_EQ(VelkFindChildWindow(parent, "STATIC"), session);
    // Received data reaches no host: the hidden parent frees the blocks (the
    // leak checker would report them otherwise), and frames for the host too.
    auto* block = static_cast<uint8_t*>(VelkLocalAlloc(4));
    EXPECT_EQ(VelkPostMessage(session, WM_SESSION_RXDATA, 3, reinterpret_cast<intptr_t>(block)), 1);
    PostFrame(session, FrameWithCommand(0x03));
    EXPECT_GE(VelkPumpMessages(), 2);
    VelkPumpMessages();
    // Still-queued blocks are released when the session closes.
    block = static_cast<uint8_t*>(VelkLocalAlloc(4));
    VelkPostMessage(session, WM_SESSION_RXDATA, 3, reinterpret_cast<intptr_t>(block));
    CloseVelk();
    EXPECT_FALSE(os::IsWindow(parent));
}

TEST_F(SessionTest, NetworkModeHasNoSerialPort) {
    Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 1), 1);
    EXPECT_EQ(g_pSession->Line().Serial(), nullptr);
    EXPECT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 0);
    const uint8_t b[1] = {1};
    EXPECT_EQ(WriteCommData(b, 1), 0);
    EXPECT_EQ(StopComm(), 0);
    SetReadIntervalTime(5); // nothing to set; must not crash
}

TEST_F(SessionTest, SetWaitTimeStoresAnyValue) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    EXPECT_EQ(SetWaitTime(1234), 1234);
    EXPECT_EQ(g_pSession->WaitTime(), 1234u);
    EXPECT_EQ(SetWaitTime(0xFFFFFFFFu), -1);
    EXPECT_EQ(g_pSession->WaitTime(), 0xFFFFFFFFu);
}

// A block posted to the session window while a command waits: the frame's
// bytes, and the size the message states (the block may be smaller, or none).
struct Posted {
    std::vector<uint8_t> bytes;
    uintptr_t statedSize;
    bool noBlock = false;
};

// Runs one serial exchange on a pseudo-terminal; once the request is on the
// line, another thread posts `posted` to the session window as a host would.
// Returns whether the wait ended with a reply.
bool ExchangeWhilePosting(const Posted& posted, VelkWnd sessionWnd, Pty& pty) {
    const auto request = FrameWithCommand(0x06);
    std::thread poster([&] {
        if (pty.Read(request.size(), 5000).size() != request.size()) return;
        uint8_t* block = nullptr;
        if (!posted.noBlock) {
            block = static_cast<uint8_t*>(VelkLocalAlloc(posted.bytes.size() + 1));
            std::memcpy(block, posted.bytes.data(), posted.bytes.size());
        }
        VelkPostMessage(sessionWnd, WM_SESSION_FRAME, posted.statedSize,
                        reinterpret_cast<intptr_t>(block));
    });
    SetWaitTime(3000);
    const bool replied =
        g_pSession->SendAndWait(request.data(), static_cast<int32_t>(request.size()));
    poster.join();
    return replied;
}

TEST_F(SessionTest, HostFramesGoToTheHostAndStillEndAWait) {
    Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "115200,n,8,0"), 1);
    for (uint8_t command : {0x03, 0x19, 0x34, 0x35, 0x36}) {
        SCOPED_TRACE(command);
        host.Clear();
        auto frame = FrameWithCommand(command, 12);
        frame[7] = 0xEE;
        EXPECT_TRUE(ExchangeWhilePosting({frame, frame.size()}, SessionWindow(), pty));
        EXPECT_EQ(g_pSession->Result(), VELK_OK);
        EXPECT_EQ(g_pSession->Reply().count, 0u); // no reply: the checks then judge it
        auto got = host.WaitHostBytes(frame.size(), 2000);
        EXPECT_EQ(got, frame);
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.Messages()[0].wParam, frame.size());
    }
}

// What a posted frame leaves as the reply: the frame, the first 3000 bytes of
// a longer one, never more than its block holds, nothing without a block.
TEST_F(SessionTest, APostedFrameIsTheReplyWithinItsBuffers) {
    auto reply = FrameWithCommand(0x06, 15);
    reply[7] = 0x42;
    auto big = FrameWithCommand(0x07, 3500);
    big[2999] = 0x99;
    const struct {
        const char* name;
        Posted posted;
        std::vector<uint8_t> kept;
    } cases[] = {
        {"a reply", {reply, reply.size()}, reply},
        {"longer than the reply buffer", {big, big.size()}, {big.begin(), big.begin() + 3000}},
        {"a size beyond its block", {{0xA5, 0xA5, 0x01}, 2000}, {0xA5, 0xA5, 0x01, 0x00}},
        {"no block", {{}, 10, true}, {}},
    };
    Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "115200,n,8,0"), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ExchangeWhilePosting(c.posted, SessionWindow(), pty));
        const FrameBuffer& got = g_pSession->Reply();
        ASSERT_EQ(got.count, c.kept.size());
        EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + got.count), c.kept);
        if (got.count < FrameBuffer::kCapacity) {
            EXPECT_EQ(got.bytes[got.count], 0);
        }
    }
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(SessionTest, SerialBytesGoBothWays) {
    Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "115200,n,8,0"), 1);
    auto out = Bytes("hello terminal");
    EXPECT_EQ(WriteCommData(out.data(), static_cast<int32_t>(out.size())), 1);
    EXPECT_EQ(pty.Read(out.size(), 3000), out);

    auto in = Bytes("reply bytes");
    pty.Write(in);
    EXPECT_EQ(host.WaitHostBytes(in.size(), 3000), in);
    for (auto& m : host.Messages()) {
        if (m.msg == WM_HOST_DATA) {
            EXPECT_TRUE(m.zeroTerminated);
        }
    }

    // Opening again keeps the running port.
    EXPECT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 0);
    EXPECT_EQ(WriteCommData(out.data(), 1), 1);
    EXPECT_EQ(pty.Read(1, 3000).size(), 1u);
    EXPECT_NE(StopComm(), 0);
    EXPECT_EQ(StopComm(), 0);
    EXPECT_EQ(WriteCommData(out.data(), 1), 0);
}

TEST_F(SessionTest, ABusyPortDoesNotOpen) {
    Pty pty;
    int other = open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    EXPECT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 0);
    close(other);
    EXPECT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 1);
}

TEST_F(SessionTest, ClosingWithThePortOpenReleasesItAndReopeningClosesTheOldSession) {
    Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 1);
    // A second OpenVelk closes the first session, port and threads included,
    // so the new session can open the same port.
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 1);
    CloseVelk();
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    EXPECT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 1);
}

} // namespace

namespace {

// Heap bytes in use, as the allocator in this build counts them.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}

// The shutdown order the README gives, with received data still on its way to
// the host: the blocks of the messages dropped with the host window are freed.
TEST(SessionShutdown, DestroyingTheHostWindowFreesTheBlocksItDrops) {
    constexpr size_t kBlock = 1 << 20;
    constexpr int kBlocks = 4;
    const VelkWnd host = VelkCreateWindow(
        [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
    ASSERT_EQ(OpenVelk(host, 0), 1);
    const VelkWnd session = VelkFindChildWindow(host, VELK_SESSION_CLASS);
    const size_t before = HeapInUse();
    for (int i = 0; i < kBlocks; ++i) {
        // As the port window hands received blocks on.
        void* block = VelkLocalAlloc(kBlock);
        ASSERT_EQ(VelkPostMessage(session, WM_SESSION_RXDATA, kBlock - 1,
                                  reinterpret_cast<intptr_t>(block)),
                  1);
    }
    EXPECT_EQ(StopComm(), 0);
    CloseVelk(); // hands them on to the host window as WM_HOST_DATA
    EXPECT_EQ(VelkDestroyWindow(host), 1);
    EXPECT_LT(HeapInUse(), before + kBlock);
}

TEST(SessionOpen, AHostWindowThatIsGoneGivesZero) {
    const VelkWnd host = VelkCreateWindow(
        [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
    ASSERT_EQ(VelkDestroyWindow(host), 1);
    EXPECT_EQ(OpenVelk(host, 0), 0);
    EXPECT_EQ(g_bOpen, 0);
    EXPECT_EQ(g_pSession, nullptr);
    uint8_t sn[6];
    EXPECT_EQ(ReadCardSN(1, sn), VELK_NOT_OPEN);
}

TEST_F(SessionTest, AFrameForTheHostInAnExactSizeBlockReachesItWithItsZeroByte) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    auto frame = FrameWithCommand(0x03, 12);
    frame[11] = 0x5A;
    auto* block = static_cast<uint8_t*>(VelkLocalAlloc(frame.size())); // no byte to spare
    std::memcpy(block, frame.data(), frame.size());
    ASSERT_EQ(VelkPostMessage(SessionWindow(), WM_SESSION_FRAME, frame.size(),
                              reinterpret_cast<intptr_t>(block)),
              1);
    EXPECT_EQ(host.WaitHostBytes(frame.size(), 2000), frame);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_TRUE(host.Messages()[0].zeroTerminated);
}

} // namespace
