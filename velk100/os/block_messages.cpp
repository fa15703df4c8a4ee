// Which message numbers carry a LocalAlloc block, so that blocks of messages
// dropped unread (their window destroyed, their thread gone) are freed.
#include "os/os.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velk::os {

namespace {
struct BlockMessages {
    std::mutex mu;
    std::vector<uint32_t> numbers;
};
// Never destroyed: queues may drop messages while the process exits.
BlockMessages& Numbers() {
    static auto* n = new BlockMessages;
    return *n;
}
} // namespace

void RegisterBlockMessage(uint32_t msg) {
    auto& n = Numbers();
    std::lock_guard lock(n.mu);
    if (std::find(n.numbers.begin(), n.numbers.end(), msg) == n.numbers.end())
        n.numbers.push_back(msg);
}

bool IsBlockMessage(uint32_t msg) {
    auto& n = Numbers();
    std::lock_guard lock(n.mu);
    return std::find(n.numbers.begin(), n.numbers.end(), msg) != n.numbers.end();
}

} // namespace velk::os
