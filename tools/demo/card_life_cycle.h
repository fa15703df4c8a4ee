// The demo's card issuing part: a blank simulated card issued, written, read
// back, topped up, refused to another installation's key, cleared and
// returned to blank; then a parameter card written and cleared.
#pragma once

#include "simulator.h"

#include <cstdint>
#include <functional>

struct DemoHooks {
    // Runs one command, prints its frames and result, checks the result.
    std::function<int32_t(const char* what, int32_t expected, std::function<int32_t()> call)> step;
    // Counts a failed expectation (what is printed when given).
    std::function<void(bool ok, const char* what)> check;
};

void CardLifeCycle(velk::termsim::Simulator& sim, const DemoHooks& demo);
