// The events the store took lately, in id order, for the live streams and the
// MQTT publisher: the writer appends each group once committed, readers wait
// for ids above the last they have. Holds the newest `capacity` events;
// a reader further behind reads the store instead.
#pragma once

#include "store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace velkd {

class EventFeed {
  public:
    explicit EventFeed(size_t capacity) : capacity_(capacity) {}

    // The id of the newest event before the feed starts (from the store).
    void Begin(int64_t lastId);
    void Append(const std::vector<Event>& events);
    // Wakes every reader for good.
    void Close();

    enum class Got { Events, Nothing, Behind, Closed };
    // Events above after, at most limit, waiting up to wait for the first.
    // Behind: some of them are no longer held (read the store up to Newest()).
    Got Read(int64_t after, size_t limit, std::chrono::milliseconds wait, std::vector<Event>& out);
    int64_t Newest() const;

  private:
    const size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    int64_t newest_ = 0;
    bool closed_ = false;
};

} // namespace velkd
