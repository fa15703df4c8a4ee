// Counts heap allocations made by this process, split between the thread
// that marks itself as the host thread and all others. Counting works by
// replacing malloc and friends in the program; under a sanitizer (which owns
// the allocator) it is not available.
#pragma once

#include <cstdint>

namespace bench {

bool AllocCountingAvailable();
void MarkHostThread();
struct AllocCounts {
    uint64_t host = 0;
    uint64_t other = 0;
};
AllocCounts AllocationsSoFar();

} // namespace bench
