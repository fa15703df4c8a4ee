/*
 * Turns bytes into hex text and keeps the calling thread's messages flowing for a fixed time,
 * waiting between batches rather than spinning.
 */
#include "demo_util.h"
#include "velk100.h"

#include <chrono>
#include <cstdio>

std::string Hex(const uint8_t* p, size_t n, size_t max) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n && i < max; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    if (n > max) s += " ...";
    return s;
}

void Pump(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        VelkPumpMessages();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The deadline is checked only after a pump, so messages are dispatched at least once even
        // when ms is zero or negative.
        if (left <= 0) return;
        VelkWaitMessage(static_cast<int32_t>(left));
    }
}
