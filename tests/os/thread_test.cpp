// Threads, events and cross-thread posting of the OS layer.
#include "os/os.h"
#include "velk100.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace velk;

namespace {

// Records every message it is called with into got, through the context pointer given to
// CreateWindow, and returns 0.
struct Collector {
    std::vector<os::Msg> got;
    static intptr_t Proc(os::Wnd wnd, uint32_t msg, uintptr_t wp, intptr_t lp, void* ctx) {
        static_cast<Collector*>(ctx)->got.push_back(os::Msg{wnd, msg, wp, lp});
        return 0;
    }
};

TEST(CrossThread, PostsFromManyThreadsAllArriveInEachPostersOrder) {
    Collector c;
    // Posts from the worker threads come out of this thread's pump, the thread that made the
    // window.
    os::Wnd wnd = os::CreateWindow(&Collector::Proc, &c, 0, "Test");
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::unique_ptr<os::Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::make_unique<os::Thread>());
        ASSERT_TRUE(threads.back()->Start(
            [wnd, t] {
                for (int i = 0; i < kEach; ++i)
                    os::PostMessage(wnd, WM_USER + t, i, 0);
            },
            os::Priority::AboveNormal));
    }
    // Each wait gives up after 5 s, so a lost post fails the test instead of hanging it.
    while (c.got.size() < kThreads * kEach) {
        ASSERT_TRUE(os::WaitMessage(5000));
        os::PumpMessages();
    }
    for (auto& t : threads)
        EXPECT_TRUE(t->Join(3000));
    // Each poster uses its own message number WM_USER + t and counts wParam from 0; a map entry
    // starts at 0, so this checks each poster's order without requiring any order between posters.
    std::map<uint32_t, uintptr_t> next;
    for (auto& m : c.got)
        EXPECT_EQ(m.wParam, next[m.msg]++);
    os::DestroyWindow(wnd);
}

TEST(CrossThread, ThreadQueueExistsBeforeStartReturnsAndClosingHandsBackTheRest) {
    os::Event go, stop;
    std::atomic<int> seen{0};
    std::vector<os::Msg> left;
    os::Thread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            go.Wait(-1);
            os::Msg m;
            for (;;) {
                // A wait ending in the event or a timeout ends the thread; only a queued message
                // keeps it looping.
                if (os::WaitEventOrMessage(stop, 5000) != os::WaitResult::Message) return;
                while (os::PeekMessage(m)) {
                    if (m.msg == WM_USER + 9) {
                        // WM_USER + 9 was posted last, so closing here leaves nothing to hand
                        // back.
                        left = os::CloseThreadQueue();
                        return;
                    }
                    seen += static_cast<int>(m.wParam);
                }
            }
        },
        os::Priority::Highest));
    // The queue is there at once, even though the thread has not looked at it.
    EXPECT_TRUE(os::PostThreadMessage(worker.Id(), WM_USER, 5, 0));
    go.Set();
    EXPECT_TRUE(os::PostThreadMessage(worker.Id(), WM_USER, 7, 0));
    EXPECT_TRUE(os::PostThreadMessage(worker.Id(), WM_USER + 9, 0, 0));
    ASSERT_TRUE(worker.Join(5000));
    // 5 posted before the thread ever waited plus 7 after: both arrive, giving 12.
    EXPECT_EQ(seen.load(), 12);
    EXPECT_TRUE(left.empty());
    // Once the queue is closed, posts to that thread id are refused.
    EXPECT_FALSE(os::PostThreadMessage(worker.Id(), WM_USER, 1, 0));
}

TEST(CrossThread, MessagesLeftInAClosedQueueAreHandedBack) {
    os::Event posted;
    std::vector<os::Msg> left;
    os::Thread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            posted.Wait(-1);
            // The two posts are still queued when the queue closes, so they come back in posting
            // order.
            left = os::CloseThreadQueue();
        },
        os::Priority::Normal));
    os::ThreadId id = worker.Id();
    ASSERT_TRUE(os::PostThreadMessage(id, WM_USER, 1, 11));
    ASSERT_TRUE(os::PostThreadMessage(id, WM_USER, 2, 22));
    posted.Set();
    ASSERT_TRUE(worker.Join(5000));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].lParam, 11);
    EXPECT_EQ(left[1].lParam, 22);
    EXPECT_FALSE(os::PostThreadMessage(id, WM_USER, 3, 0));
}

TEST(Events, ManualResetStaysSetUntilReset) {
    os::Event ev;
    ASSERT_TRUE(ev.valid());
    EXPECT_FALSE(ev.IsSet());
    ev.Set();
    EXPECT_TRUE(ev.IsSet());
    // A manual-reset event: a successful wait does not clear it.
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.IsSet());
    ev.Reset();
    EXPECT_FALSE(ev.Wait(10));
}

TEST(Events, CombinedWaitReportsTheEventFirstThenMessagesThenTimeout) {
    os::Event ev;
    Collector c;
    os::Wnd wnd = os::CreateWindow(&Collector::Proc, &c, 0, "Test");
    EXPECT_EQ(os::WaitEventOrMessage(ev, 10), os::WaitResult::Timeout);
    os::PostMessage(wnd, WM_USER, 0, 0);
    EXPECT_EQ(os::WaitEventOrMessage(ev, 10), os::WaitResult::Message);
    ev.Set();
    // The message posted above is still pending, so Event is reported ahead of it.
    EXPECT_EQ(os::WaitEventOrMessage(ev, 10), os::WaitResult::Event);
    // Clears the pending message so it does not reach a later test.
    os::PumpMessages();
    os::DestroyWindow(wnd);
}

TEST(Events, AnotherThreadSettingTheEventWakesTheWait) {
    os::Event ev;
    os::Thread setter;
    ASSERT_TRUE(setter.Start(
        [&] {
            os::Sleep(30);
            ev.Set();
        },
        os::Priority::Normal));
    EXPECT_EQ(os::WaitEventOrMessage(ev, 5000), os::WaitResult::Event);
    EXPECT_TRUE(setter.Join(1000));
}

TEST(Threads, JoinTimesOutOnAThreadThatKeepsRunning) {
    os::Event stop;
    os::Thread t;
    ASSERT_TRUE(t.Start([&] { stop.Wait(-1); }, os::Priority::Normal));
    EXPECT_TRUE(t.Running());
    // The thread is blocked on stop, so a 30 ms join fails and leaves it running.
    EXPECT_FALSE(t.Join(30));
    stop.Set();
    EXPECT_TRUE(t.Join(3000));
    EXPECT_FALSE(t.Running());
}

} // namespace
