/*
 * Funnels every store write through one thread. SubmitCall, Post and CommitNow queue work under
 * mu_ and wake cv_. Run takes everything that waits, commits it as one WriteBatch, reports call
 * results through the eventfd, and wakes CommitNow callers on syncCv_. After a failed commit the
 * writer is unwritable: call events (with the default decision) and posts go into held_, up to
 * heldLimit_, and RetryHeld tries them again about once a second, first writing a fault event
 * about the outage. Observe's callbacks are called on the writer's thread.
 */
#include "event_writer.h"

#include "log.h"
#include "site_clock.h"

#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velkd {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(1000);
// A retry stops taking held batches once their weight reaches this, so one transaction stays
// bounded while a long backlog drains over several tries.
constexpr size_t kHeldPerTry = 2000; // events written back per transaction

// A batch with no events still counts as one, so batches of pending records or terminal states
// take room in the bound: 3 events weigh 3, and no events weigh 1.
size_t Weight(const WriteBatch& b) {
    return b.events.empty() ? 1 : b.events.size();
}

} // namespace

// With why "deadline passed", default deny and a decided allow/admitted, the reason reads
// "deadline passed: default_decision deny given (decided allow, admitted)".
Event DefaultedEvent(const Event& decided, const std::string& defaultDecision, const char* why) {
    Event e = decided;
    e.decision = defaultDecision;
    e.reason = std::string(why) + ": default_decision " + defaultDecision + " given (decided " +
               decided.decision + ", " + decided.reason + ")";
    return e;
}

EventWriter::EventWriter(Store& store, size_t heldLimit) : store_(store), heldLimit_(heldLimit) {}

EventWriter::~EventWriter() {
    // The thread is stopped first, because Run writes to eventFd_ until it returns.
    Stop();
    if (eventFd_ >= 0) close(eventFd_);
}

void EventWriter::Observe(std::function<void(const std::vector<Event>&)> stored,
                          std::function<void()> refused) {
    stored_ = std::move(stored);
    refused_ = std::move(refused);
}

bool EventWriter::Start(std::string& error) {
    // Non-blocking, so the drain loop in TakeResults ends with a failed read once the counter is
    // zero, rather than blocking.
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ < 0) {
        error = "cannot make an eventfd";
        return false;
    }
    // The thread starts only after the eventfd exists, since Run writes to it.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void EventWriter::Stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    // Run drains what was queued before it returns, so the join waits for those writes. A second
    // Stop finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

uint64_t EventWriter::SubmitCall(Event decided, std::string defaultDecision) {
    uint64_t token;
    {
        std::lock_guard lock(mu_);
        // Tokens start at 1 and only grow, so each call has its own token.
        token = nextToken_++;
        calls_.push_back(Call{token, std::move(decided), std::move(defaultDecision)});
    }
    cv_.notify_all();
    return token;
}

void EventWriter::MarkDefaulted(uint64_t token) {
    std::unique_lock lock(mu_);
    // While the call is still queued, Run has not taken it yet, so the flag makes Run write the
    // event with the default decision in place.
    for (Call& c : calls_)
        if (c.token == token) {
            c.defaulted = true;
            return;
        }
    lock.unlock();
    // Taken already: what was decided is (being) written; the answer that went
    // is told beside it.
    WriteBatch b;
    // The call's own event is already in a group, and this fault event goes into a later one, so
    // it follows the call event.
    Event e;
    e.kind = "fault";
    e.hostTime = HostTimeText(std::chrono::system_clock::now());
    e.reason = "the call's decision was not stored within decision_deadline_ms: "
               "default_decision given instead (the call event before this one)";
    b.events.push_back(std::move(e));
    Post(std::move(b));
}

std::vector<std::pair<uint64_t, bool>> EventWriter::TakeResults() {
    uint64_t n;
    // Each read empties the eventfd counter. Once it is zero, the non-blocking read fails and the
    // loop ends. The fd is cleared before the results are taken, so a write that comes after this
    // makes it readable again.
    while (read(eventFd_, &n, sizeof n) > 0) {
    }
    std::lock_guard lock(mu_);
    // Hands over every result so far and leaves results_ empty.
    return std::exchange(results_, {});
}

void EventWriter::Post(WriteBatch batch) {
    {
        std::lock_guard lock(mu_);
        posts_.push_back(std::move(batch));
    }
    cv_.notify_all();
}

bool EventWriter::CommitNow(WriteBatch batch, std::string& error) {
    Sync s;
    s.batch = std::move(batch);
    std::unique_lock lock(mu_);
    // Refused only once Stop has set stop_ and the thread is gone, since nothing would then ever
    // set done.
    if (stop_ && !thread_.joinable()) {
        error = "the writer has stopped";
        return false;
    }
    // The Sync lives on this stack. Run keeps a pointer to it until it sets done under mu_, so
    // this call must not return before then.
    syncs_.push_back(&s);
    cv_.notify_all();
    syncCv_.wait(lock, [&] { return s.done; });
    error = s.error;
    return s.ok;
}

bool EventWriter::Writable() const {
    std::lock_guard lock(mu_);
    return writable_;
}

size_t EventWriter::Held() const {
    std::lock_guard lock(mu_);
    return heldEvents_;
}

size_t EventWriter::Lost() const {
    std::lock_guard lock(mu_);
    return lost_;
}

// With mu_ held.
void EventWriter::NoWrites(const std::string& error) {
    // Only the first failure of an outage records its start, its error and zero counts. Later
    // failures keep them, so the fault event tells the whole outage.
    if (!writable_) return;
    writable_ = false;
    outageSince_ = HostTimeText(std::chrono::system_clock::now());
    outageError_ = error;
    outageHeld_ = outageLost_ = 0;
    LogLine("store takes no writes (" + error +
            "): calls get default_decision, their events wait in memory, "
            "records stay on the terminals");
}

// With mu_ held.
void EventWriter::Hold(WriteBatch b) {
    // Terminal states merge per serial, keeping only the fields that are given (a non-empty string
    // or a number of zero or more). Online 1 and then list version 5 leave both set.
    for (const TerminalState& t : b.terminals) {
        TerminalState& into = heldTerminals_[t.serial];
        into.serial = t.serial;
        if (!t.place.empty()) into.place = t.place;
        if (t.online >= 0) into.online = t.online;
        if (!t.lastSeen.empty()) into.lastSeen = t.lastSeen;
        if (t.listVersion >= 0) into.listVersion = t.listVersion;
        if (t.listCount >= 0) into.listCount = t.listCount;
    }
    // Terminal states are held outside the bound, so a batch that carried only them ends here.
    b.terminals.clear();
    if (b.Empty()) return;
    const size_t w = Weight(b);
    // A batch that does not fit is lost whole. With limit 2000, 1998 held and 3 new events, the
    // total is 2001, so all 3 are counted in lost_ and outageLost_.
    if (heldEvents_ + w > heldLimit_) {
        lost_ += b.events.size();
        outageLost_ += b.events.size();
        LogLine("memory queue full (event_queue " + std::to_string(heldLimit_) +
                "): " + std::to_string(b.events.size()) + " events lost");
        return;
    }
    heldEvents_ += w;
    outageHeld_ += b.events.size();
    held_.push_back(std::move(b));
}

// With mu_ not held: writes what waits in memory while the store takes it.
// While the store takes no writes, the first try also writes the outage's
// fault event: the try is never empty, so it tells whether writes go through.
void EventWriter::RetryHeld() {
    for (;;) {
        WriteBatch group;
        size_t taken = 0, weight = 0;
        bool outage;
        {
            std::lock_guard lock(mu_);
            outage = !writable_;
            // Ends only when nothing waits and the store is writable. During an outage the fault
            // event alone makes each try a real write.
            if (held_.empty() && heldTerminals_.empty() && !outage) return;
            if (outage) {
                Event e;
                e.kind = "fault";
                e.hostTime = HostTimeText(std::chrono::system_clock::now());
                e.reason = "the store took no writes from " + outageSince_ + " (" + outageError_ +
                           "): " + std::to_string(outageHeld_) + " events waited in memory, " +
                           std::to_string(outageLost_) + " lost";
                group.events.push_back(std::move(e));
            }
            for (const auto& [serial, t] : heldTerminals_)
                group.terminals.push_back(t);
            // Whole batches are taken while the weight is under kHeldPerTry, so the last one may
            // carry past it: batches of 1500 and 1500 go together, 3000 in all.
            for (auto it = held_.begin(); it != held_.end() && weight < kHeldPerTry; ++it) {
                group.events.insert(group.events.end(), it->events.begin(), it->events.end());
                group.pending.insert(group.pending.end(), it->pending.begin(), it->pending.end());
                weight += Weight(*it);
                ++taken;
            }
        }
        std::string error;
        // On failure held_ is left as it was, and writable_ keeps its value, so the next retry
        // takes the same batches again.
        if (!store_.Commit(group, error)) {
            if (refused_) refused_();
            return;
        }
        if (stored_) stored_(group.events);
        std::lock_guard lock(mu_);
        // Only the writer's thread adds to or removes from held_, so the first taken batches are
        // still the ones just written.
        held_.erase(held_.begin(), held_.begin() + static_cast<long>(taken));
        heldEvents_ -= weight;
        heldTerminals_.clear();
        if (outage) {
            writable_ = true;
            LogLine("store takes writes again");
        }
        if (taken > 0)
            LogLine("store: " + std::to_string(group.events.size() - (outage ? 1 : 0)) +
                    " events from the memory queue written; " + std::to_string(heldEvents_) +
                    " still wait");
    }
}

void EventWriter::Run() {
    // nextRetry is when the last retry ran. The next one may come kRetryEvery after it.
    auto nextRetry = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<Call> calls;
        std::vector<WriteBatch> posts;
        std::vector<Sync*> syncs;
        bool stopping;
        {
            std::unique_lock lock(mu_);
            // Wakes for new work, for stop, or, while unwritable, once kRetryEvery has passed
            // since the last retry. The timeout alone also ends the wait.
            cv_.wait_until(lock, nextRetry + kRetryEvery, [&] {
                return stop_ || !calls_.empty() || !posts_.empty() || !syncs_.empty() ||
                       (!writable_ && std::chrono::steady_clock::now() >= nextRetry + kRetryEvery);
            });
            stopping = stop_;
            // Everything queued is taken at once. This is the group commit: all of it shares one
            // transaction.
            calls.assign(std::make_move_iterator(calls_.begin()),
                         std::make_move_iterator(calls_.end()));
            calls_.clear();
            posts.assign(std::make_move_iterator(posts_.begin()),
                         std::make_move_iterator(posts_.end()));
            posts_.clear();
            syncs.assign(syncs_.begin(), syncs_.end());
            syncs_.clear();
        }
        bool wasWritable, waits;
        {
            std::lock_guard lock(mu_);
            wasWritable = writable_;
            waits = !held_.empty() || !heldTerminals_.empty();
        }
        // Held work is retried before this group, so what waited is committed first. When writable
        // with something held, it retries at once; when unwritable, only once a second has passed,
        // or on stop.
        if (!wasWritable || waits) {
            const auto now = std::chrono::steady_clock::now();
            if (stopping || now >= nextRetry + kRetryEvery || wasWritable) {
                nextRetry = now;
                RetryHeld();
            }
        }
        // Read after the retry: a retry that went through lets this group go to the store.
        const bool writable = Writable();
        // One transaction for everything that came together.
        WriteBatch group;
        for (const Call& c : calls)
            group.events.push_back(
                c.defaulted ? DefaultedEvent(c.event, c.defaultDecision, "deadline passed")
                            : c.event);
        for (WriteBatch& p : posts) {
            group.events.insert(group.events.end(), p.events.begin(), p.events.end());
            group.pending.insert(group.pending.end(), p.pending.begin(), p.pending.end());
            group.terminals.insert(group.terminals.end(), p.terminals.begin(), p.terminals.end());
        }
        for (Sync* s : syncs) { // not kept when the store takes no writes: moved
            group.events.insert(group.events.end(),
                                std::make_move_iterator(s->batch.events.begin()),
                                std::make_move_iterator(s->batch.events.end()));
            group.pending.insert(group.pending.end(), s->batch.pending.begin(),
                                 s->batch.pending.end());
            group.terminals.insert(group.terminals.end(), s->batch.terminals.begin(),
                                   s->batch.terminals.end());
        }
        std::string error = "the store takes no writes";
        // When unwritable, the store is skipped and the group fails with the preset error. An
        // empty group counts as stored.
        const bool ok = group.Empty() || (writable && store_.Commit(group, error));
        if (!group.Empty() && writable) {
            if (ok && stored_) stored_(group.events);
            if (!ok && refused_) refused_();
        }
        {
            std::lock_guard lock(mu_);
            if (!ok) {
                // The first failure of an outage starts the retry clock now, so the next retry
                // comes a second later.
                if (writable_) nextRetry = std::chrono::steady_clock::now();
                NoWrites(error);
                // Each call is held as its own one-event batch with the default decision, and
                // posts are held as they came. Syncs are not held: CommitNow reports false
                // instead.
                for (const Call& c : calls) {
                    WriteBatch b;
                    b.events.push_back(
                        DefaultedEvent(c.event, c.defaultDecision, "store takes no writes"));
                    Hold(std::move(b));
                }
                for (WriteBatch& p : posts)
                    Hold(std::move(p));
            }
            for (const Call& c : calls)
                results_.emplace_back(c.token, ok);
            for (Sync* s : syncs) {
                s->ok = ok;
                s->error = ok ? "" : error;
                s->done = true;
            }
        }
        if (!syncs.empty()) syncCv_.notify_all();
        if (!calls.empty()) {
            const uint64_t one = 1;
            if (write(eventFd_, &one, sizeof one) < 0) { /* readable already */
            }
        }
        if (stopping) {
            std::lock_guard lock(mu_);
            // On stop, the loop ends only once nothing new was queued in the meantime; otherwise
            // it runs again. Events still held are logged as lost.
            if (calls_.empty() && posts_.empty() && syncs_.empty()) {
                if (heldEvents_ > 0)
                    LogLine(std::to_string(heldEvents_) +
                            " events waited in memory for the store and are lost");
                return;
            }
        }
    }
}

} // namespace velkd
