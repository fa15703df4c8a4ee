/*
 * Polls terminals on worker threads. SetPlaces keeps one Terminal per place name and groups them.
 * Terminals on one serial device are polled one after another over a single session, and each TCP
 * terminal is its own group. Each worker takes the first idle group with a due member from TakeDue
 * while holding mu_, releases the lock for PollGroup, then frees the group again. A poll reads the
 * serial number and updates health; while the store takes writes it stores and then deletes
 * records, sets the clock when asked and pushes the card list when it differs. CalledIn and
 * PushNow only mark terminals and move their due time to now.
 */
#include "supervisor.h"

#include "log.h"
#include "site_clock.h"
#include "snapshot.h"
#include "text.h"
#include "velk100.h"

#include <algorithm>
#include <cstring>

namespace velkd {

namespace {

using Clock = std::chrono::steady_clock;
// One fetch asks for at most 20 records of 28 bytes, so the fetch buffer is 560 bytes; with
// kBatchesPerPoll a poll moves at most 2000 records.
constexpr int kRecordsPerFetch = 20;
constexpr size_t kRecordBytes = 28;
// FetchRecords gives up with a fault event on the fourth fetch in one poll that still starts with
// the records already stored.
constexpr int kMaxStaleFetches = 3;
constexpr int kBatchesPerPoll = 100; // then the next terminal's turn
constexpr size_t kListEntriesPerFrame = 196;
constexpr uint8_t kListFlagWhite = 2;
// CalledIn sets the clock only for a drift beyond this, so a drift of exactly 2 or -2 seconds
// leaves it alone.
constexpr long kMaxDriftSeconds = 2;

Event MakeEvent(const char* kind, const std::string& serial, std::string reason) {
    Event e;
    e.kind = kind;
    e.terminal = serial;
    e.hostTime = HostTimeText(std::chrono::system_clock::now());
    e.reason = std::move(reason);
    return e;
}

// Bytes 4-7 of a record give the card and bytes from 8 the terminal's clock; the whole record goes
// into data. A record whose clock bytes are no date still yields an event, with the reason noted.
Event RecordEvent(const std::string& serial, const uint8_t* r) {
    Event e = MakeEvent("record", serial, "");
    e.card = ToHex(r + 4, 4);
    e.data = ToHex(r, kRecordBytes);
    if (!ReadClockBytes(r + 8, e.terminalTime)) e.reason = "the record's clock bytes are no date";
    return e;
}

// One session for a group: a serial line or a TCP connection.
class Line {
  public:
    // A TCP connect waits connectWaitMs (a dead terminal holds its worker no
    // longer), each command waitMs.
    Line(const TerminalPlace& p, int waitMs, int connectWaitMs) {
        // When no session can be made, open_ stays false and Get returns null, so every terminal
        // of the group counts as not reached.
        s_ = VelkSessionOpen(p.tcp ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, nullptr, nullptr);
        if (s_ == nullptr) return;
        // The longer connect wait applies only to the TCP connect; it is set back to waitMs at
        // once, so later commands use the command wait.
        VelkSessionSetWaitTime(s_, static_cast<uint32_t>(p.tcp ? connectWaitMs : waitMs));
        open_ = p.tcp ? VelkSessionConnectTcpTerminal(s_, p.host.c_str(), p.port) == 1
                      : VelkSessionStartComm(s_, p.where.c_str(), "115200,n,8,0") == 1;
        if (!open_) why_ = VelkLastErrorText() ? VelkLastErrorText() : "";
        VelkSessionSetWaitTime(s_, static_cast<uint32_t>(waitMs));
    }
    ~Line() { VelkSessionClose(s_); }
    VelkSession* Get() const { return open_ ? s_ : nullptr; }
    const std::string& Why() const { return why_; }

  private:
    VelkSession* s_ = nullptr;
    bool open_ = false;
    std::string why_;
};

} // namespace

// Stored list versions are read once here. If that read fails, the map stays empty and each newly
// learned serial starts at -1.
Supervisor::Supervisor(Site& site, EventWriter& writer, Store& reader, Metrics* metrics)
    : site_(site), writer_(writer), reader_(reader), metrics_(metrics) {
    std::vector<TerminalState> rows;
    std::string error;
    if (reader_.ReadTerminals(rows, error))
        for (const TerminalState& t : rows)
            storedVersions_[t.serial] = t.listVersion;
}

Supervisor::~Supervisor() {
    // Joins the workers before the members they use go away.
    Stop();
}

void Supervisor::Start(int jobs) {
    for (int i = 0; i < jobs; ++i)
        workers_.emplace_back([this] { Work(); });
}

void Supervisor::RequestStop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
}

void Supervisor::Stop() {
    RequestStop();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

// A place already known keeps its Terminal object, and with it its serial, health, due time and
// flags. Only a new place is due at once.
void Supervisor::SetPlaces(const std::vector<TerminalPlace>& places) {
    {
        std::lock_guard lock(mu_);
        std::map<std::string, std::shared_ptr<Terminal>> next;
        for (const TerminalPlace& p : places) {
            auto it = terminals_.find(p.Name());
            auto t = it != terminals_.end() ? it->second : std::make_shared<Terminal>();
            if (it == terminals_.end()) {
                t->place = p;
                t->due = Clock::now();
            }
            next.emplace(p.Name(), t);
        }
        terminals_ = std::move(next);
        groups_.clear();
        // Groups are rebuilt from indexes into places, so each member is looked up by name in the
        // new map. A poll still running keeps its old members alive through their shared pointers.
        for (const std::vector<size_t>& g : GroupByLine(places)) {
            std::vector<std::shared_ptr<Terminal>> members;
            for (size_t i : g)
                members.push_back(terminals_.at(places[i].Name()));
            groups_.push_back(std::move(members));
        }
    }
    // Publish takes mu_ itself, so it runs only after the lock above is released.
    Publish();
    cv_.notify_all();
}

void Supervisor::Publish() {
    std::vector<KnownTerminal> known;
    std::lock_guard lock(mu_);
    for (const auto& [name, t] : terminals_)
        known.push_back(
            {t->place.tcp ? t->place.host : std::string(), t->place.address, t->serial});
    site_.SetKnown(std::move(known));
}

void Supervisor::CalledIn(const std::string& serial, long drift) {
    std::vector<Event> events;
    {
        std::lock_guard lock(mu_);
        // Matches by serial, so every place reporting that serial is marked; a terminal not yet
        // reached has an empty serial and never matches here.
        for (auto& [name, t] : terminals_) {
            if (t->serial != serial) continue;
            if (t->health.Reached()) {
                events.push_back(MakeEvent("online", serial, "called in"));
                LogLine("terminal " + serial + " (" + name + ") online: called in");
                t->clockDue = true;
                t->due = Clock::now();
            }
            if (drift > kMaxDriftSeconds || drift < -kMaxDriftSeconds) {
                t->clockDue = true;
                t->due = Clock::now();
            }
        }
    }
    // The events are posted after mu_ is released, and the workers are woken only when something
    // changed to online.
    if (!events.empty()) {
        WriteBatch b;
        b.events = std::move(events);
        writer_.Post(std::move(b));
        cv_.notify_all();
    }
}

size_t Supervisor::PushNow(const std::string& serial) {
    size_t n = 0;
    {
        std::lock_guard lock(mu_);
        for (auto& [name, t] : terminals_) {
            // An empty serial marks every terminal. A given serial matches only terminals whose
            // serial is already known, and n counts the matches.
            if (!serial.empty() && t->serial != serial) continue;
            t->pushDue = true;
            t->due = Clock::now();
            ++n;
        }
    }
    cv_.notify_all();
    return n;
}

// Called with mu_ held. A group is skipped while any member is busy and taken when any member is
// due; groups are tried in file order. The wake time is at most one second ahead: with idle groups
// due in 300 ms and in 5 s, wake is now+300 ms.
std::vector<std::shared_ptr<Supervisor::Terminal>> Supervisor::TakeDue(Clock::time_point& wake) {
    const Clock::time_point now = Clock::now();
    wake = now + std::chrono::seconds(1);
    for (auto& group : groups_) {
        bool busy = false, due = false;
        Clock::time_point first = Clock::time_point::max();
        for (const auto& t : group) {
            busy = busy || t->busy;
            due = due || t->due <= now;
            first = std::min(first, t->due);
        }
        if (busy) continue;
        if (due) {
            for (auto& t : group)
                t->busy = true;
            return group;
        }
        wake = std::min(wake, first);
    }
    return {};
}

void Supervisor::Work() {
    std::unique_lock lock(mu_);
    while (!stop_) {
        Clock::time_point wake;
        auto group = TakeDue(wake);
        if (group.empty()) {
            // Also woken by notify_all from SetPlaces, CalledIn, PushNow, RequestStop and other
            // workers freeing a group.
            cv_.wait_until(lock, wake);
            continue;
        }
        // The lock is released for the slow terminal work, so other workers and the public methods
        // are not held up by one poll.
        lock.unlock();
        PollGroup(group);
        lock.lock();
        for (auto& t : group)
            t->busy = false;
        cv_.notify_all();
    }
}

void Supervisor::PollGroup(const std::vector<std::shared_ptr<Terminal>>& group) {
    const auto config = site_.Settings();
    // The settings are read once per group. One Line serves every member, since terminals on one
    // serial device share the port.
    Line line(group.front()->place, config->terminalWaitMs, config->connectWaitMs);
    bool learned = false;
    for (const auto& t : group) {
        {
            std::lock_guard lock(mu_);
            if (stop_) return;
            // Only members whose own due time has passed are polled; the rest of the group waits
            // for a later turn.
            if (t->due > Clock::now()) continue;
        }
        VelkSession* s = line.Get();
        const int addr = t->place.address;
        uint8_t identity[64] = {};
        // Reached means a session exists and the serial-number command succeeded; the first 8
        // identity bytes become the 16-digit serial.
        const bool reached = s != nullptr && VelkSessionGetTerminalSN(s, addr, identity) == VELK_OK;
        WriteBatch batch;
        const std::string now = HostTimeText(std::chrono::system_clock::now());
        std::string serial;
        {
            std::lock_guard lock(mu_);
            if (!reached) {
                if (t->health.Missed()) {
                    batch.events.push_back(
                        MakeEvent("offline", t->serial, t->place.Name() + ": 3 polls missed"));
                    if (!t->serial.empty())
                        batch.terminals.push_back({t->serial, "", 0, "", -1, -1});
                    LogLine("terminal " + (t->serial.empty() ? "" : t->serial + " ") + "(" +
                            t->place.Name() + ") offline: 3 polls missed" +
                            (line.Why().empty() ? "" : " (" + line.Why() + ")"));
                } else if (t->health.State() != Reach::Offline) {
                    LogLine(t->place.Name() + ": not reached (miss " +
                            std::to_string(t->health.Misses()) + " of " +
                            std::to_string(Health::kMissesToOffline) + ")" +
                            (line.Why().empty() ? "" : ": " + line.Why()));
                }
                // After a miss, Health decides the delay before the next try from the configured
                // poll interval.
                t->due = Clock::now() +
                         std::chrono::milliseconds(t->health.NextPollMs(config->pollIntervalMs));
            } else {
                serial = ToHex(identity, 8);
                if (serial != t->serial) {
                    if (!t->serial.empty())
                        LogLine(t->place.Name() + ": now terminal " + serial + " (was " +
                                t->serial + ")");
                    t->serial = serial;
                    // A new serial number takes its list version from the store as read at
                    // startup, or -1 when the store has none, so SyncList compares against that
                    // terminal's own state.
                    t->listVersion = storedVersions_.count(serial) ? storedVersions_[serial] : -1;
                    learned = true;
                }
                if (t->health.Reached()) {
                    batch.events.push_back(MakeEvent("online", serial, t->place.Name()));
                    LogLine("terminal " + serial + " (" + t->place.Name() + ") online");
                    t->clockDue = true;
                }
                batch.terminals.push_back({serial, t->place.Name(), 1, now, -1, -1});
                t->due = Clock::now() + std::chrono::milliseconds(config->pollIntervalMs);
            }
        }
        // The batch is posted outside mu_, and Publish runs outside it because it locks mu_
        // itself.
        if (!batch.Empty()) writer_.Post(std::move(batch));
        if (learned) {
            Publish();
            learned = false;
        }
        if (!reached) continue;
        if (!writer_.Writable()) {
            // The notice is logged once until the store takes writes again, so a held store does
            // not log on every poll.
            if (!t->storeHeldNotice)
                LogLine("terminal " + serial +
                        ": records stay on the terminal, not deleted: "
                        "the store takes no writes");
            t->storeHeldNotice = true;
            continue;
        }
        t->storeHeldNotice = false;
        // Records first. The clock and the list follow only if the store still takes writes, so
        // their events are not lost.
        FetchRecords(s, *t, serial);
        // The store stopped taking writes meanwhile: what the clock and the
        // list would note waits for room too.
        if (!writer_.Writable()) continue;
        if (t->clockDue) SetClock(s, *t, serial);
        SyncList(s, *t, serial);
    }
}

} // namespace velkd

namespace velkd {

// FetchRecords runs without mu_, so this takes the lock for each check between batches.
bool Supervisor::Stopping() {
    std::lock_guard lock(mu_);
    return stop_;
}

// The same rules as the records journal of `velk records fetch`, kept in the
// store: a batch's records and its pending delete are written in one
// transaction, then the terminal is told to delete them. A pending delete
// found again means: these records are stored, their delete may not have
// reached the terminal; a terminal whose first records are exactly these is
// told to delete them again and they are not stored twice.
void Supervisor::FetchRecords(VelkSession* s, Terminal& t, const std::string& serial) {
    const int addr = t.place.address;
    PendingDelete pending;
    bool has = false;
    std::string error;
    if (!reader_.ReadPending(serial, pending, has, error)) {
        LogLine("terminal " + serial + ": " + error);
        return;
    }
    // Row tracks whether the store holds a pending-delete row for this terminal, so an outcome of
    // none left clears it even after has was reset.
    bool row = has; // a pending-delete row is in the store
    int stale = 0;
    for (int batch = 0; batch < kBatchesPerPoll && !Stopping(); ++batch) {
        int32_t count = kRecordsPerFetch;
        uint8_t data[kRecordsPerFetch * kRecordBytes];
        const int32_t r = VelkSessionRecvRecord(s, addr, &count, data, sizeof data);
        // An empty records entry commits the removal of the pending row; a commit error is not
        // acted on here.
        if (r == VELK_RECORD_OUTCOME) { // none left: any delete sent has reached it
            if (row) {
                WriteBatch b;
                b.pending.push_back({serial, addr, {}});
                writer_.CommitNow(std::move(b), error);
            }
            return;
        }
        if (r != VELK_OK || count <= 0) {
            LogLine("terminal " + serial + ": records fetch ended with result " +
                    std::to_string(r));
            return;
        }
        const size_t got = static_cast<size_t>(count);
        const size_t noted = pending.records.size() / kRecordBytes;
        int32_t toDelete;
        // The noted records match when they are a prefix of this fetch. For example, 20 noted and
        // 20 fetched with equal bytes means the earlier delete did not happen: they are deleted
        // again without being stored twice.
        if (has && noted <= got &&
            std::memcmp(pending.records.data(), data, pending.records.size()) == 0) {
            if (++stale > kMaxStaleFetches) {
                WriteBatch b;
                b.events.push_back(
                    MakeEvent("fault", serial, "the terminal keeps records it was told to delete"));
                writer_.Post(std::move(b));
                LogLine("terminal " + serial + ": keeps records it was told to delete");
                return;
            }
            // Only the noted records are deleted; any records after them in this fetch come again
            // in the next batch and are stored then.
            toDelete = static_cast<int32_t>(noted);
        } else {
            stale = 0;
            WriteBatch b;
            for (size_t i = 0; i < got; ++i)
                b.events.push_back(RecordEvent(serial, data + i * kRecordBytes));
            PendingDelete next{serial, addr, std::vector<uint8_t>(data, data + got * kRecordBytes)};
            b.pending.push_back(next);
            // Events and the pending delete go into one transaction. If it fails, nothing is
            // deleted, so the records stay on the terminal for the next poll.
            if (!writer_.CommitNow(std::move(b), error)) {
                LogLine("terminal " + serial + ": " + std::to_string(got) +
                        " records not stored (" + error + "): not deleted on the terminal");
                return;
            }
            LogLine("terminal " + serial + ": " + std::to_string(got) + " records stored");
            pending = std::move(next);
            has = row = true;
            toDelete = count;
        }
        const int32_t d = VelkSessionDeleteRecord(s, addr, toDelete);
        if (d != VELK_OK) {
            LogLine("terminal " + serial + ": delete ended with result " + std::to_string(d));
            return;
        }
        // Over TCP a successful delete is taken as confirmed, so the next fetch is not compared
        // with these records. Over serial, has stays set and the next fetch is checked against
        // them.
        if (t.place.tcp) has = false; // confirmed: the records are gone
    }
}

// The clock bytes are built from host time. On failure clockDue stays set, so the clock is tried
// again at the next poll.
void Supervisor::SetClock(VelkSession* s, Terminal& t, const std::string& serial) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const auto bcd = TerminalClockBytes(now);
    const int32_t r = VelkSessionSetTerminalTime(s, t.place.address, bcd.data());
    if (r != VELK_OK) {
        LogLine("terminal " + serial + ": clock not set (result " + std::to_string(r) + ")");
        return;
    }
    t.clockDue = false;
    Event e = MakeEvent("clock", serial, "clock set");
    std::string text;
    // The event's terminal time is read back from the very bytes sent.
    ReadClockBytes(bcd.data(), text);
    e.terminalTime = text;
    WriteBatch b;
    b.events.push_back(std::move(e));
    writer_.Post(std::move(b));
    LogLine("terminal " + serial + ": clock set to " + text);
}

void Supervisor::SyncList(VelkSession* s, Terminal& t, const std::string& serial) {
    const int addr = t.place.address;
    // The wanted list is computed for this serial from the current card snapshot and the site's
    // date.
    const auto snapshot = site_.Cards();
    const TerminalList want = DesiredList(
        *snapshot, serial,
        SiteTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())).date);
    uint32_t count = 0;
    // If the count cannot be read, the push is left for the next poll, and a pushDue request stays
    // set.
    if (VelkSessionGetBlackOrWhiteCount(s, addr, &count) != VELK_OK) return;
    const bool asked = t.pushDue.exchange(false);
    // Skipped only when not asked and both the version and the card count match; a count changed
    // on the terminal forces a full push.
    if (!asked && t.listVersion == static_cast<int64_t>(want.version) && count == want.cards.size())
        return;
    int32_t r = VelkSessionClearBlackOrWhite(s, addr);
    // The list is cleared and then sent in frames of at most 196 entries; 500 cards go as 196, 196
    // and 108. Each frame is an 8-byte header holding n little-endian in its first 4 bytes, then 5
    // bytes per card: the card number little-endian and the white flag.
    for (size_t at = 0; r == VELK_OK && at < want.cards.size(); at += kListEntriesPerFrame) {
        const size_t n = std::min(kListEntriesPerFrame, want.cards.size() - at);
        std::vector<uint8_t> block(8 + 5 * n, 0);
        for (int i = 0; i < 4; ++i)
            block[i] = static_cast<uint8_t>(n >> (8 * i));
        for (size_t k = 0; k < n; ++k) {
            uint8_t* e = block.data() + 8 + 5 * k;
            for (int i = 0; i < 4; ++i)
                e[i] = static_cast<uint8_t>(want.cards[at + k] >> (8 * i));
            e[4] = kListFlagWhite;
        }
        r = VelkSessionDownLoadIcBlackOrWhite(s, addr, block.data());
    }
    if (r == VELK_OK) r = VelkSessionGetBlackOrWhiteCount(s, addr, &count);
    // A terminal holding a different count after the push counts as a failed push, and its version
    // is not set.
    if (r == VELK_OK && count != want.cards.size()) r = VELK_BAD_LENGTH;
    // The version last, once the terminal holds the whole list.
    if (r == VELK_OK)
        r = VelkSessionSetBlackOrWhiteVersion(s, addr, static_cast<int32_t>(want.version));
    if (metrics_) metrics_->ListPush(r == VELK_OK);
    if (r != VELK_OK) {
        LogLine("terminal " + serial + ": list push failed (result " + std::to_string(r) + ")");
        return;
    }
    // Recorded only after the version was set, so a failed push leaves the old version and is
    // retried at the next poll.
    t.listVersion = want.version;
    WriteBatch b;
    b.events.push_back(MakeEvent("list", serial,
                                 "list pushed: " + std::to_string(want.cards.size()) +
                                     " cards, version " + std::to_string(want.version)));
    b.terminals.push_back({serial, "", -1, HostTimeText(std::chrono::system_clock::now()),
                           want.version, static_cast<int64_t>(want.cards.size())});
    writer_.Post(std::move(b));
    LogLine("terminal " + serial + ": list pushed, " + std::to_string(want.cards.size()) +
            " cards, version " + std::to_string(want.version));
}

} // namespace velkd
