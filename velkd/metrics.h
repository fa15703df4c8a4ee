// velkd's counters for /metrics, written from any thread, and their text in
// the Prometheus exposition format.
#pragma once

#include "store.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velkd {

class Metrics {
  public:
    // Upper bounds of the decision time histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                        0.05,   0.1,   0.2,   0.5,   1,    2};

    // A call answered: what was decided, whether the default went instead,
    // and how long from its frame to the answer.
    void Decision(bool allow, bool defaulted, std::chrono::microseconds took);
    // Events the store took.
    void Stored(const std::vector<Event>& events);
    void StoreError();
    void ListPush(bool ok);

    struct Gauges {
        int online = 0, offline = 0;
        size_t held = 0;     // events waiting in memory for the store
        int64_t outbox = -1; // events waiting for the broker; -1: no broker set
        bool storeUp = true; // the store answered the reads for this page
    };
    std::string Text(const Gauges& g) const;

  private:
    // allow, deny, default allow, default deny
    std::array<std::atomic<uint64_t>, 4> decisions_{};
    std::array<std::atomic<uint64_t>, kBuckets.size()> buckets_{}; // not cumulative
    std::atomic<uint64_t> decisionMicros_{0};
    std::atomic<uint64_t> records_{0}, events_{0}, storeErrors_{0};
    std::atomic<uint64_t> pushes_{0}, pushFailures_{0};
};

} // namespace velkd
