/*
 * Records decisions, stored events, list pushes and store errors into atomic counters, and renders
 * them with gauges supplied by the caller as Prometheus exposition text. Each recorder updates its
 * counters separately, so Text may read counters taken at slightly different moments. The
 * histogram's +Inf bucket and count come from the decision counters, not from the buckets.
 */
#include "metrics.h"

#include <cstdio>

namespace velkd {

void Metrics::Decision(bool allow, bool defaulted, std::chrono::microseconds took) {
    // Index: allow 0, deny 1, default allow 2, default deny 3. For example, a defaulted deny gives
    // 2+1=3, which matches the order of the outcome labels in Text.
    decisions_[(defaulted ? 2 : 0) + (allow ? 0 : 1)]++;
    const double s = static_cast<double>(took.count()) / 1e6;
    // Only the first bucket whose bound is at or above the time is incremented. For example, 1500
    // µs is 0.0015 s and lands in the 0.002 bucket. Times above 2 s land in no bucket and count
    // only toward +Inf.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (s <= kBuckets[i]) {
            buckets_[i]++;
            break;
        }
    // A negative duration adds nothing to the sum, but it still counts as a decision and falls
    // into the first bucket.
    decisionMicros_ += static_cast<uint64_t>(took.count() > 0 ? took.count() : 0);
}

void Metrics::Stored(const std::vector<Event>& events) {
    uint64_t records = 0;
    for (const Event& e : events)
        records += e.kind == "record";
    records_ += records;
    events_ += events.size();
}

void Metrics::StoreError() {
    storeErrors_++;
}

void Metrics::ListPush(bool ok) {
    (ok ? pushes_ : pushFailures_)++;
}

std::string Metrics::Text(const Gauges& g) const {
    std::string t;
    const auto line = [&](const std::string& s) { t += s + "\n"; };
    const auto num = [](uint64_t n) { return std::to_string(n); };
    line("# HELP velkd_decisions_total Calls answered, by the answer that went.");
    line("# TYPE velkd_decisions_total counter");
    const char* outcomes[] = {"allow", "deny", "default_allow", "default_deny"};
    for (size_t i = 0; i < 4; ++i)
        line(std::string("velkd_decisions_total{outcome=\"") + outcomes[i] + "\"} " +
             num(decisions_[i]));
    line("# HELP velkd_decision_seconds Time from a call's frame to its answer.");
    line("# TYPE velkd_decision_seconds histogram");
    uint64_t cumulative = 0;
    // Buckets hold per-range counts; the running sum makes each le line cumulative, as the format
    // requires.
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        cumulative += buckets_[i];
        char le[32];
        // %g prints each bound in its short form, for example 0.0005 and 1.
        std::snprintf(le, sizeof le, "%g", kBuckets[i]);
        line(std::string("velkd_decision_seconds_bucket{le=\"") + le + "\"} " + num(cumulative));
    }
    uint64_t count = 0;
    // The total includes decisions slower than the last bound, so +Inf and count can exceed the 2
    // s bucket.
    for (const auto& d : decisions_)
        count += d;
    line("velkd_decision_seconds_bucket{le=\"+Inf\"} " + num(count));
    char sum[64];
    std::snprintf(sum, sizeof sum, "%.6f", static_cast<double>(decisionMicros_) / 1e6);
    line(std::string("velkd_decision_seconds_sum ") + sum);
    line("velkd_decision_seconds_count " + num(count));
    line("# HELP velkd_records_stored_total Terminal records written to the store.");
    line("# TYPE velkd_records_stored_total counter");
    line("velkd_records_stored_total " + num(records_));
    line("# HELP velkd_events_stored_total Events of every kind written to the store.");
    line("# TYPE velkd_events_stored_total counter");
    line("velkd_events_stored_total " + num(events_));
    line("# HELP velkd_terminals Terminals the store knows, by state.");
    line("# TYPE velkd_terminals gauge");
    line("velkd_terminals{state=\"online\"} " + std::to_string(g.online));
    line("velkd_terminals{state=\"offline\"} " + std::to_string(g.offline));
    line("# HELP velkd_list_pushes_total Card lists pushed to terminals, by result.");
    line("# TYPE velkd_list_pushes_total counter");
    line("velkd_list_pushes_total{result=\"ok\"} " + num(pushes_));
    line("velkd_list_pushes_total{result=\"failed\"} " + num(pushFailures_));
    line("# HELP velkd_store_errors_total Writes or reads the store refused.");
    line("# TYPE velkd_store_errors_total counter");
    line("velkd_store_errors_total " + num(storeErrors_));
    line("# HELP velkd_events_waiting Events held in memory until the store takes writes.");
    line("# TYPE velkd_events_waiting gauge");
    line("velkd_events_waiting " + std::to_string(g.held));
    // A negative outbox means no broker is set, so the whole MQTT series is left out.
    if (g.outbox >= 0) {
        line("# HELP velkd_mqtt_outbox Events waiting for the MQTT broker.");
        line("# TYPE velkd_mqtt_outbox gauge");
        line("velkd_mqtt_outbox " + std::to_string(g.outbox));
    }
    line("# HELP velkd_store_up Whether the store answered this page's reads.");
    line("# TYPE velkd_store_up gauge");
    line(std::string("velkd_store_up ") + (g.storeUp ? "1" : "0"));
    return t;
}

} // namespace velkd
