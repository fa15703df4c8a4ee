/*
 * Tracks a terminal's reachability from poll outcomes. Reached clears the misses and makes it
 * Online. Missed counts misses in a row and makes it Offline at the third. NextPollMs backs off
 * only while Offline.
 */
#include "health.h"

#include <algorithm>

namespace velkd {

bool Health::Reached() {
    misses_ = 0;
    const bool changed = state_ != Reach::Online;
    state_ = Reach::Online;
    return changed;
}

bool Health::Missed() {
    ++misses_;
    if (misses_ >= kMissesToOffline && state_ != Reach::Offline) {
        state_ = Reach::Offline;
        return true;
    }
    return false;
}

int Health::NextPollMs(int poll) const {
    if (state_ != Reach::Offline) return poll;
    // With a 1000 ms poll, 3 misses give one doubling, 2000 ms, and 4 misses give 4000 ms. The
    // wait stops doubling at 30000.
    const int doublings = std::min(misses_ - kMissesToOffline + 1, 16);
    long long wait = poll;
    for (int i = 0; i < doublings && wait < kMaxBackoffMs; ++i)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, kMaxBackoffMs));
}

} // namespace velkd
