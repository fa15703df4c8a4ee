/*
 * Runs a site's calls on worker threads that share the caller list under one mutex. Start makes
 * every caller due now and launches one worker per call allowed at once. Each worker repeatedly
 * takes, under the lock, the idle caller with calls left whose due time is earliest, marks it
 * busy, and drops the lock while CallOnce builds the frame, calls and judges the answer. The
 * worker then frees the caller, sets its next due time and wakes the other workers.
 */
#include "site_calls.h"

#include "caller.h"
#include "frames/commands.h"
#include "frames/frame.h"
#include "record_store.h"

#include <algorithm>
#include <cstdio>

namespace velk::termsim {

SiteCalls::SiteCalls(SiteCallOptions options, std::vector<uint16_t> addresses, SiteClock clockOf)
    : options_(std::move(options)), clockOf_(std::move(clockOf)) {
    for (uint16_t a : addresses)
        callers_.push_back(Caller{a, 0, false, {}});
}

SiteCalls::~SiteCalls() {
    Stop();
    Wait();
}

void SiteCalls::Start() {
    // A second Start, or one with no terminals or no cards, starts nothing; with no workers Done
    // is true at once, since finished_ and workers_.size() are both zero.
    if (!workers_.empty() || callers_.empty() || options_.cards.empty()) return;
    // atOnce 0 means one worker per terminal; the loop below starts no more workers than there are
    // terminals.
    const size_t atOnce = options_.atOnce == 0 ? callers_.size() : options_.atOnce;
    const auto now = Clock::now();
    for (Caller& c : callers_)
        c.due = now;
    for (size_t i = 0; i < std::min(atOnce, callers_.size()); ++i)
        workers_.emplace_back([this] { Work(); });
}

void SiteCalls::Stop() {
    std::lock_guard lock(mu_);
    // Set under mu_ so a worker cannot check stop_ and then begin waiting after this notify has
    // already gone.
    stop_ = true;
    changed_.notify_all();
}

void SiteCalls::Wait() {
    for (auto& w : workers_)
        if (w.joinable()) w.join();
}

void SiteCalls::Work() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (stop_) break;
        // The idle terminal with calls left whose next call is due first.
        size_t next = callers_.size();
        bool left = false;
        for (size_t i = 0; i < callers_.size(); ++i) {
            const Caller& c = callers_[i];
            if (c.made >= options_.callsPerTerminal) continue;
            left = true;
            // Among idle callers the earliest due wins; on a tie the lower index stays, since only
            // a strictly earlier due replaces it.
            if (!c.busy && (next == callers_.size() || c.due < callers_[next].due)) next = i;
        }
        if (!left) break;
        if (next == callers_.size()) {
            changed_.wait(lock); // every terminal with calls left is in one
            continue;
        }
        if (callers_[next].due > Clock::now()) {
            changed_.wait_until(lock, callers_[next].due);
            continue;
        }
        Caller& c = callers_[next];
        c.busy = true;
        // Calls are numbered across terminals: with 3 terminals, terminal 1's third call (made 2)
        // is 2*3+1 = 7, so no two calls share an index.
        const size_t callIndex = c.made++ * callers_.size() + next;
        // The lock is dropped for the call so other workers pick and make calls meanwhile; busy
        // keeps them off this caller, and c stays valid because callers_ is never resized after
        // construction.
        lock.unlock();
        CallOnce(next, callIndex);
        lock.lock();
        c.busy = false;
        // The pause counts from the end of this call, not from its start.
        c.due = Clock::now() + std::chrono::milliseconds(options_.pauseMs);
        changed_.notify_all();
    }
    ++finished_;
    changed_.notify_all();
}

void SiteCalls::CallOnce(size_t terminal, size_t callIndex) {
    const uint16_t address = callers_[terminal].address; // fixed since the start
    // Card k modulo the list size: with 3 cards, call index 7 takes card 1.
    const SiteCard& card = options_.cards[callIndex % options_.cards.size()];
    const std::array<uint8_t, 7> clock = clockOf_(terminal);
    const RecordStore::Record record = RecordStore::SwipeRecord(
        static_cast<uint32_t>(callIndex + 1), card.number.data(), clock.data());

    CallerOptions o;
    o.host = options_.host;
    o.port = options_.port;
    o.address = address;
    o.timeoutMs = options_.timeoutMs;
    o.endAtAnswer = true;
    o.message.resize(proto::FrameSize(record.size()));
    proto::BuildFrame(o.message.data(), o.message.size(), address, proto::kCmdRealTimeRecord,
                      record.data(), record.size());
    const CallResult r = Call(o);

    std::string detail;
    const CallOutcome outcome =
        JudgeAnswer(r.answer, address, card.allow, options_.payloads, &detail);
    std::lock_guard lock(mu_);
    tally_.Add(outcome, r.answerMs);
    // Only the first faultLines wrong or unanswered calls get a line; the tally still counts every
    // call.
    if ((outcome == CallOutcome::Wrong || outcome == CallOutcome::NoAnswer) &&
        faults_.size() < options_.faultLines) {
        char head[96];
        std::snprintf(head, sizeof head,
                      "call %zu (terminal %u, card %02X%02X%02X%02X, %s expected): ", callIndex + 1,
                      address, card.number[0], card.number[1], card.number[2], card.number[3],
                      card.allow ? "allow" : "deny");
        faults_.push_back(head + (outcome == CallOutcome::NoAnswer
                                      ? std::string("no answer (") + CallEndName(r.end) + ")"
                                      : detail));
    }
}

} // namespace velk::termsim
