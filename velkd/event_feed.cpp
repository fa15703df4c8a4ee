/*
 * Keeps the newest committed events in a deque, in id order, up to capacity. Readers wait on the
 * condition variable for ids above their cursor. Begin seeds the newest id from the store. Append
 * adds events and drops the oldest ones past capacity. Read answers Behind when the deque no
 * longer holds the event right after the cursor. Close ends every wait.
 */
#include "event_feed.h"

#include <algorithm>

namespace velkd {

void EventFeed::Begin(int64_t lastId) {
    std::lock_guard lock(mu_);
    newest_ = std::max(newest_, lastId);
}

void EventFeed::Append(const std::vector<Event>& events) {
    {
        std::lock_guard lock(mu_);
        for (const Event& e : events) {
            // Repeated or older ids are skipped, so the ids in events_ strictly grow, which the
            // upper_bound in Read relies on.
            if (e.id <= newest_) continue; // ids only grow
            events_.push_back(e);
            newest_ = e.id;
        }
        while (events_.size() > capacity_)
            events_.pop_front();
    }
    cv_.notify_all();
}

void EventFeed::Close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

int64_t EventFeed::Newest() const {
    std::lock_guard lock(mu_);
    return newest_;
}

EventFeed::Got EventFeed::Read(int64_t after, size_t limit, std::chrono::milliseconds wait,
                               std::vector<Event>& out) {
    out.clear();
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return closed_ || newest_ > after; });
    if (closed_) return Got::Closed;
    if (newest_ <= after) return Got::Nothing;
    // Something above after is no longer held (or was never held): the
    // reader takes it from the store.
    if (events_.empty() || after < events_.front().id - 1) return Got::Behind;
    auto it = std::upper_bound(events_.begin(), events_.end(), after,
                               [](int64_t id, const Event& e) { return id < e.id; });
    for (; it != events_.end() && out.size() < limit; ++it)
        out.push_back(*it);
    return out.empty() ? Got::Nothing : Got::Events;
}

} // namespace velkd
