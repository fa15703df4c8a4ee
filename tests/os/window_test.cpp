// Windows, queues and timers of the OS layer, on the calling thread.
#include "os/os.h"
#include "velk100.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <vector>

using namespace velk;

namespace {

struct Recorder {
    std::vector<os::Msg> got;
    static intptr_t Proc(os::Wnd wnd, uint32_t msg, uintptr_t wp, intptr_t lp, void* ctx) {
        static_cast<Recorder*>(ctx)->got.push_back(os::Msg{wnd, msg, wp, lp});
        return 0;
    }
};

// A zero timeout makes poll check the descriptor without waiting.
bool FdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Each test gets a fresh top-level window on this thread, recorded by rec; TearDown destroys it,
// so a test that destroys it must make a new one.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        os::PumpMessages(); // nothing left from an earlier test
        wnd = os::CreateWindow(&Recorder::Proc, &rec, 0, "Test");
        ASSERT_NE(wnd, 0u);
    }
    void TearDown() override { os::DestroyWindow(wnd); }
    Recorder rec;
    os::Wnd wnd = 0;
};

TEST_F(WindowTest, PostedMessagesArriveInPostingOrder) {
    for (uintptr_t i = 0; i < 50; ++i)
        ASSERT_TRUE(os::PostMessage(wnd, WM_USER + 1, i, -1));
    // PumpMessages returns how many messages it delivered.
    EXPECT_EQ(os::PumpMessages(), 50);
    ASSERT_EQ(rec.got.size(), 50u);
    for (uintptr_t i = 0; i < 50; ++i) {
        EXPECT_EQ(rec.got[i].wParam, i);
        // lParam is signed and keeps -1.
        EXPECT_EQ(rec.got[i].lParam, -1);
        EXPECT_EQ(rec.got[i].wnd, wnd);
    }
    EXPECT_EQ(os::PumpMessages(), 0);
}

TEST_F(WindowTest, DescriptorIsReadableExactlyWhileAMessageIsPending) {
    int fd = os::MessageFd();
    EXPECT_FALSE(FdReadable(fd));
    os::PostMessage(wnd, WM_USER, 0, 0);
    EXPECT_TRUE(FdReadable(fd));
    // WaitMessage(0) reports the pending message without taking it; only the pump clears the
    // descriptor.
    EXPECT_TRUE(os::WaitMessage(0));
    os::PumpMessages();
    EXPECT_FALSE(FdReadable(fd));
    EXPECT_FALSE(os::WaitMessage(20));
}

TEST_F(WindowTest, TimerRepeatsUntilKilledAndWakesTheWait) {
    // Timer id 7 fires every 20 ms; the loop counts what has been recorded until it reaches three.
    ASSERT_TRUE(os::SetTimer(wnd, 7, 20));
    int fired = 0;
    while (fired < 3) {
        ASSERT_TRUE(os::WaitMessage(2000));
        EXPECT_TRUE(FdReadable(os::MessageFd()));
        os::PumpMessages();
        fired = static_cast<int>(rec.got.size());
    }
    for (auto& m : rec.got) {
        EXPECT_EQ(m.msg, os::kWmTimer);
        EXPECT_EQ(m.wParam, 7u);
    }
    EXPECT_TRUE(os::KillTimer(wnd, 7));
    // A second kill of the same id fails because the timer is gone.
    EXPECT_FALSE(os::KillTimer(wnd, 7));
    rec.got.clear();
    // 80 ms is four periods of the killed timer, and no tick arrives.
    EXPECT_FALSE(os::WaitMessage(80));
    EXPECT_FALSE(FdReadable(os::MessageFd()));
    os::PumpMessages();
    EXPECT_TRUE(rec.got.empty());
}

TEST_F(WindowTest, PostedMessagesGoBeforeADueTimer) {
    ASSERT_TRUE(os::SetTimer(wnd, 1, 10));
    // About three periods pass before the post, yet only one timer message is delivered, after the
    // posted one.
    os::Sleep(30);
    os::PostMessage(wnd, WM_USER, 0, 0);
    os::PumpMessages();
    os::KillTimer(wnd, 1);
    ASSERT_EQ(rec.got.size(), 2u);
    EXPECT_EQ(rec.got[0].msg, static_cast<uint32_t>(WM_USER));
    EXPECT_EQ(rec.got[1].msg, os::kWmTimer);
}

TEST_F(WindowTest, QuitStopsThePumpAndIsDropped) {
    os::PostMessage(wnd, WM_USER, 1, 0);
    os::PostMessage(wnd, os::kWmQuit, 0, 0);
    os::PostMessage(wnd, WM_USER, 2, 0);
    // The pump stops at the quit and does not deliver it; the next pump delivers the message
    // behind it.
    EXPECT_EQ(os::PumpMessages(), 1);
    EXPECT_EQ(os::PumpMessages(), 1);
    ASSERT_EQ(rec.got.size(), 2u);
    EXPECT_EQ(rec.got[1].wParam, 2u);
}

TEST_F(WindowTest, DestroyedWindowRefusesPostsAndDropsItsMessagesAndChildren) {
    os::Wnd child = os::CreateWindow(&Recorder::Proc, &rec, wnd, "STATIC");
    ASSERT_NE(child, 0u);
    EXPECT_EQ(os::GetParent(child), wnd);
    EXPECT_EQ(os::FindChildWindow(wnd, "STATIC"), child);
    EXPECT_EQ(os::FindChildWindow(wnd, "Other"), 0u);
    os::PostMessage(wnd, WM_USER, 0, 0);
    os::SetTimer(wnd, 1, 10);
    // Destroying the parent also destroys the child and drops the queued post and the timer.
    EXPECT_TRUE(os::DestroyWindow(wnd));
    EXPECT_FALSE(os::IsWindow(child));
    EXPECT_FALSE(os::PostMessage(wnd, WM_USER, 0, 0));
    EXPECT_FALSE(os::PostMessage(child, WM_USER, 0, 0));
    EXPECT_FALSE(os::DestroyWindow(wnd));
    // Longer than the 10 ms period, so a surviving timer would have ticked.
    os::Sleep(20);
    EXPECT_EQ(os::PumpMessages(), 0);
    EXPECT_TRUE(rec.got.empty());
    // TearDown destroys wnd, so a live window is made again.
    wnd = os::CreateWindow(&Recorder::Proc, &rec, 0, "Test");
}

TEST_F(WindowTest, WindowMessagesCanBeTakenForOneWindow) {
    Recorder other;
    os::Wnd w2 = os::CreateWindow(&Recorder::Proc, &other, 0, "Test");
    os::PostMessage(wnd, WM_USER, 1, 0);
    os::PostMessage(w2, WM_USER, 2, 0);
    os::PostMessage(wnd, WM_USER, 3, 0);
    os::Msg m;
    // Takes w2's message out from between wnd's two, leaving those for the pump.
    ASSERT_TRUE(os::PeekWindowMessage(w2, m));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(os::PeekWindowMessage(w2, m));
    EXPECT_EQ(os::PumpMessages(), 2);
    // other got nothing because its only message was taken by the peek, not pumped.
    EXPECT_TRUE(other.got.empty());
    os::DestroyWindow(w2);
}

TEST(LocalAlloc, BlocksAreZeroFilledAndKnowTheirSize) {
    auto* p = static_cast<uint8_t*>(os::LocalAlloc(33));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(p[i], 0);
    // The block keeps its requested size; a null pointer has size 0, and freeing null is allowed.
    EXPECT_EQ(os::LocalSize(p), 33u);
    EXPECT_EQ(os::LocalSize(nullptr), 0u);
    os::LocalFree(p);
    os::LocalFree(nullptr);
}

struct BoxSeen {
    std::string text, caption;
};

TEST(MessageBox, GoesToTheHandlerWhenOneIsInstalled) {
    BoxSeen seen;
    os::SetMessageBoxHandler(
        [](const char* t, const char* c, void* ctx) {
            static_cast<BoxSeen*>(ctx)->text = t;
            static_cast<BoxSeen*>(ctx)->caption = c;
        },
        &seen);
    os::MessageBox("hello", "cap");
    // With the handler removed, later boxes go to stderr as caption, colon, text.
    os::SetMessageBoxHandler(nullptr, nullptr);
    EXPECT_EQ(seen.text, "hello");
    EXPECT_EQ(seen.caption, "cap");
    testing::internal::CaptureStderr();
    os::MessageBox("to stderr", "cap");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cap: to stderr\n");
}

TEST(HostApi, HostWindowsReceivePostsAndTheSessionClassCanBeFound) {
    Recorder rec;
    // A captureless lambda converts to the plain function pointer VelkCreateWindow takes, and
    // forwards to Recorder::Proc.
    VelkWnd host =
        VelkCreateWindow([](VelkWnd w, uint32_t m, uintptr_t wp, intptr_t lp,
                            void* c) -> intptr_t { return Recorder::Proc(w, m, wp, lp, c); },
                         &rec);
    ASSERT_NE(host, 0u);
    // A child with no procedure is enough to be found by its class.
    os::Wnd child = os::CreateWindow(nullptr, nullptr, host, VELK_SESSION_CLASS);
    EXPECT_EQ(VelkFindChildWindow(host, VELK_SESSION_CLASS), child);
    EXPECT_EQ(VelkPostMessage(host, WM_HOST_DATA, 4, 0), 1);
    EXPECT_EQ(VelkWaitMessage(0), 1);
    EXPECT_EQ(VelkPumpMessages(), 1);
    EXPECT_EQ(VelkWaitMessage(10), 0);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].msg, static_cast<uint32_t>(WM_HOST_DATA));
    // The host API reports success as 1 and failure as 0; a destroyed host refuses posts.
    EXPECT_EQ(VelkDestroyWindow(host), 1);
    EXPECT_EQ(VelkPostMessage(host, WM_HOST_DATA, 4, 0), 0);
}

} // namespace
