// Many handle sessions on many threads at once, each with its own terminal:
// every command is answered by its own terminal and every frame a terminal
// sends on its own reaches its own session's handler. Handles across threads:
// a session whose thread ended is closed from another, and handles being
// closed on one thread are refused, untouched, on another.
#include "simulator.h"
#include "velk100.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::SimulatorOptions;

namespace {

struct Seen {
    int frames = 0;
    int foreign = 0; // frames from another terminal's address
    uint16_t address = 0;
};

void VELK_CALL OnFrame(VelkSession*, const uint8_t* frame, size_t size, void* context) {
    auto* seen = static_cast<Seen*>(context);
    ++seen->frames;
    if (size < 9 || (frame[2] | frame[3] << 8) != seen->address) ++seen->foreign;
}

TEST(HandleThreads, SessionsOnManyThreadsRunAtOnceEachWithItsOwnTerminal) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<std::unique_ptr<Simulator>> sims;
    for (int i = 0; i < kThreads; ++i) {
        SimulatorOptions options;
        options.address = static_cast<uint16_t>(10 + i);
        options.uid = {static_cast<uint8_t>(i), 0x2B, 0x3C, 0x4D};
        sims.push_back(std::make_unique<Simulator>(options));
        ASSERT_TRUE(sims.back()->Start());
        if (i % 2 == 1) {
            ASSERT_TRUE(sims.back()->StartTcp());
        }
    }
    std::atomic<int> failures{0};
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const int32_t address = 10 + i;
            seen[i].address = static_cast<uint16_t>(address);
            const bool tcp = i % 2 == 1;
            VelkSession* s =
                VelkSessionOpen(tcp ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, &OnFrame, &seen[i]);
            VelkSessionSetWaitTime(s, 2000);
            const bool up =
                s != nullptr &&
                (tcp ? VelkSessionConnectTcpTerminal(s, "127.0.0.1", sims[i]->TcpPort())
                     : VelkSessionStartComm(s, sims[i]->LinePath().c_str(), "115200,n,8,0")) == 1;
            if (!up) {
                ++failures;
                VelkSessionClose(s);
                return;
            }
            for (int r = 0; r < kRounds; ++r) {
                uint8_t out[8] = {};
                if (tcp) {
                    if (VelkSessionComminateTest(s, address, out) != VELK_OK) ++failures;
                } else {
                    if (VelkSessionReadCardSN(s, address, out) != VELK_OK || out[0] != i)
                        ++failures;
                    if (r % 10 == 0) sims[i]->SendRealTimeRecord();
                }
            }
            if (!tcp)
                for (int k = 0; k < 100 && seen[i].frames < kRounds / 10; ++k)
                    VelkSessionPoll(s, 20);
            VelkSessionClose(s);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads; i += 2) {
        EXPECT_EQ(seen[i].frames, kRounds / 10) << "session " << i;
        EXPECT_EQ(seen[i].foreign, 0) << "session " << i;
    }
}

// The opener ends without closing: the session is refused to others while
// its thread runs, and once that thread has ended any thread may close it.
TEST(HandleThreads, ASessionWhoseThreadEndedIsClosedFromAnother) {
    Simulator sim;
    ASSERT_TRUE(sim.Start() && sim.StartTcp());
    VelkSession* session = nullptr;
    std::atomic<bool> ready{false}, release{false};
    int32_t ownResult = -1;
    std::thread opener([&] {
        session = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
        VelkSessionSetWaitTime(session, 2000);
        VelkSessionConnectTcpTerminal(session, "127.0.0.1", sim.TcpPort());
        ownResult = VelkSessionInitTerminal(session, 1);
        ready = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!ready)
        std::this_thread::yield();
    EXPECT_EQ(ownResult, VELK_OK);
    VelkSessionClose(session); // refused: its thread still runs
    EXPECT_EQ(VelkSessionInitTerminal(session, 1), VELK_NOT_WRITTEN);
    release = true;
    opener.join();
    EXPECT_EQ(VelkSessionInitTerminal(session, 1), VELK_NOT_WRITTEN); // still not this thread's
    VelkSessionClose(session);
    EXPECT_EQ(VelkSessionInitTerminal(session, 1), VELK_NOT_OPEN);
    EXPECT_NE(std::string(VelkLastErrorText()).find("not an open session handle"),
              std::string::npos)
        << VelkLastErrorText();
}

// One thread opens and closes sessions over and over; others call on the
// latest handle meanwhile and may only ever be refused: 1 while it is open,
// 8 once it is closed, never a read of a freed session.
TEST(HandleThreads, HandlesClosedOnOneThreadAreRefusedUntouchedOnOthers) {
    std::atomic<VelkSession*> latest{nullptr};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&] {
            while (!done) {
                VelkSession* s = latest.load();
                if (s == nullptr) continue;
                const int32_t r = VelkSessionInitTerminal(s, 1);
                if (r != VELK_NOT_WRITTEN && r != VELK_NOT_OPEN) ++wrong;
                VelkSessionClose(s); // refused too: its opener still runs
            }
        });
    std::thread owner([&] {
        for (int i = 0; i < 500; ++i) {
            VelkSession* s =
                VelkSessionOpen(i % 2 ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, nullptr, nullptr);
            latest = s;
            if (VelkSessionSetWaitTime(s, 100) != 100) ++wrong; // refused to others, not to it
            VelkSessionClose(s);
        }
        done = true;
    });
    owner.join();
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
