// velksoak: an hour of a noisy line squeezed into a few minutes. Reads card
// blocks of known contents through the library, against the terminal
// simulator, while the line and the terminal misbehave at random: bytes
// changed or lost, replies from other terminals, frames of other terminals
// right behind the reply, noise, replies in pieces or a little late, no reply,
// a real-time record first, now and then a hang-up (the port is restarted).
// Prints the results by code and by fault, and exits 1 if any command
// returned 0 with data that was not its own block's.
//
//   velksoak [--commands N] [--seed S] [--wait MS]
#include "reply_router.h"
#include "simulator.h"
#include "velk100.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using velk::termsim::Faults;
using velk::termsim::MifareCard;

namespace {

struct Host {
    velk::host::ReplyRouter* router = nullptr;
};

intptr_t HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* host = static_cast<Host*>(context);
    host->router->OnHostData(reinterpret_cast<const uint8_t*>(lParam), wParam);
    VelkLocalFree(reinterpret_cast<void*>(lParam));
    return 0;
}

std::vector<uint8_t> Frame(uint16_t address, uint8_t command, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(payload.size() + 9);
    f[0] = f[1] = 0xA5;
    f[2] = static_cast<uint8_t>(address);
    f[3] = static_cast<uint8_t>(address >> 8);
    f[4] = static_cast<uint8_t>(payload.size() + 3);
    f[5] = static_cast<uint8_t>((payload.size() + 3) >> 8);
    f[6] = command;
    uint32_t sum = command;
    for (size_t i = 0; i < payload.size(); ++i) {
        f[7 + i] = payload[i];
        sum += payload[i];
    }
    f[7 + payload.size()] = static_cast<uint8_t>(sum);
    f[8 + payload.size()] = static_cast<uint8_t>(sum >> 8);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    int commands = 3000;
    unsigned seed = 1;
    int waitMs = 150;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (opt == "--commands") commands = value;
        if (opt == "--seed") seed = static_cast<unsigned>(value);
        if (opt == "--wait") waitMs = value;
    }
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    velk::termsim::Simulator sim;
    if (!sim.Start()) return 2;
    // Data blocks of sectors 0-3 with random contents the reads must return.
    std::map<int, MifareCard::Block> expected;
    sim.WithTerminal([&](velk::termsim::Terminal& t) {
        for (int block = 1; block < 16; ++block) {
            if (MifareCard::IsTrailer(block)) continue;
            MifareCard::Block b;
            for (auto& x : b)
                x = static_cast<uint8_t>(rng());
            t.Card().SetRaw(block, b);
            expected[block] = b;
        }
    });
    std::vector<int> blocks;
    for (const auto& [block, data] : expected)
        blocks.push_back(block);

    Host host;
    const VelkWnd wnd = VelkCreateWindow(&HostProc, &host);
    velk::host::ReplyRouter router(wnd);
    host.router = &router;
    VelkSetMessageBoxHandler([](const char*, const char*, void*) {},
                             nullptr); // hang-ups are expected
    if (OpenVelk(wnd, 0) != 1) return 2;
    SetReadIntervalTime(1);
    if (StartComm(sim.LinePath().c_str(), "115200,n,8,0") != 1) return 2;
    SetWaitTime(static_cast<uint32_t>(waitMs));

    const char* const kFaults[] = {"none",         "byte changed", "bytes lost", "other address",
                                   "other behind", "noise behind", "pieces",     "late",
                                   "silent",       "record first", "hang-up"};
    std::map<std::string, std::map<int32_t, int>> byFault;
    std::map<int32_t, int> byCode;
    int wrong = 0;
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto start = std::chrono::steady_clock::now();

    for (int n = 0; n < commands; ++n) {
        Faults f;
        const int roll = pick(100);
        int kind = 0;
        if (roll < 45) {
            kind = 0;
        } else if (roll < 55) {
            kind = 1;
            f.corruptAt = pick(25); // a ReadBlockData reply is 25 bytes
            f.corruptXor = static_cast<uint8_t>(1 + pick(255));
        } else if (roll < 63) {
            kind = 2;
            f.truncateBy = 1 + pick(12);
        } else if (roll < 68) {
            kind = 3;
            f.replyAddress = 2 + pick(30);
        } else if (roll < 74) {
            kind = 4;
            std::vector<uint8_t> data(16);
            for (auto& x : data)
                x = static_cast<uint8_t>(rng());
            f.trailing = Frame(static_cast<uint16_t>(2 + pick(30)), 0x07, data);
        } else if (roll < 80) {
            kind = 5;
            f.trailing.resize(static_cast<size_t>(1 + pick(40)));
            for (auto& x : f.trailing)
                x = pick(3) == 0 ? 0xA5 : static_cast<uint8_t>(rng());
        } else if (roll < 86) {
            kind = 6;
            f.splitPieces = 2 + pick(8);
            f.splitGapMs = pick(5);
        } else if (roll < 90) {
            kind = 7;
            f.delayMs = pick(waitMs / 4 + 1);
        } else if (roll < 94) {
            kind = 8;
            f.silent = true;
        } else if (roll < 99) {
            kind = 9;
            f.unsolicitedFirst = true;
            f.unsolicitedGapMs = pick(5);
        } else {
            kind = 10;
            f.hangUp = true;
        }
        sim.SetFaults(f);
        const int block = blocks[static_cast<size_t>(pick(static_cast<int>(blocks.size())))];
        uint8_t out[16];
        std::memset(out, 0xEE, sizeof out);
        const int32_t r = ReadBlockData(1, block, 0, key, out);
        ++byCode[r];
        ++byFault[kFaults[kind]][r];
        if (r == VELK_OK && std::memcmp(out, expected[block].data(), 16) != 0) {
            ++wrong;
            std::printf("WRONG: command %d (%s) returned 0 with another block's data\n", n,
                        kFaults[kind]);
        }
        if (kind == 10) { // a new line, and the port restarted on it
            sim.Stop();
            sim.ClearFaults();
            if (!sim.Start()) return 2;
            StopComm();
            if (StartComm(sim.LinePath().c_str(), "115200,n,8,0") != 1) return 2;
            router.Reset();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("velksoak: %d commands in %.1f s (seed %u, wait %d ms)\n", commands, seconds, seed,
                waitMs);
    std::printf("by result code:");
    for (const auto& [code, count] : byCode)
        std::printf("  %d: %d", code, count);
    std::printf("\nby fault:\n");
    for (const char* name : kFaults) {
        std::printf("  %-14s", name);
        for (const auto& [code, count] : byFault[name])
            std::printf("  %d: %d", code, count);
        std::printf("\n");
    }
    std::printf("wrong successes (0 with data not its own): %d\n", wrong);

    StopComm();
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    sim.Stop();
    return wrong == 0 ? 0 : 1;
}
