// Many handle sessions on many threads at once, each with its own terminal:
// every command is answered by its own terminal and every frame a terminal
// sends on its own reaches its own session's handler.
#include "simulator.h"
#include "velk100.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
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
            VelkSessionOptions options{2000, &OnFrame, &seen[i]};
            const bool tcp = i % 2 == 1;
            VelkSession* s =
                VelkSessionOpen(tcp ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, &options);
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

} // namespace
