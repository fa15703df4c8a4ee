// The store behind velkd: what the site knows (cards, groups, schedules,
// terminals, list versions) and what happened (events, append-only). An
// interface, so that another database can stand behind it; the SQLite one is
// in sqlite_store.h. Every call is a result, never an exception; a failed
// Commit writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkd {

// One event. kind: record, call, online, offline, list, clock, fault.
struct Event {
    int64_t id = 0; // given by the store
    std::string kind;
    std::string terminal; // the terminal's serial number (hex), empty when not known
    std::string card;     // 8 hex digits, or empty
    std::string terminalTime;
    std::string hostTime;
    std::string decision; // calls: allow or deny
    std::string reason;
    std::string data; // the record's or the message's bytes in hex
};

// The batch of records that was stored and must still be deleted on the
// terminal; records empty: nothing pending (the row goes).
struct PendingDelete {
    std::string terminal;
    int address = 0;
    std::vector<uint8_t> records; // whole 28-byte records
};

// What the store keeps of a terminal. -1 (or empty) leaves a field as it is.
struct TerminalState {
    std::string serial;
    std::string place;
    int online = -1;
    std::string lastSeen;
    int64_t listVersion = -1;
    int64_t listCount = -1;
};

// Written in one transaction: all or nothing.
struct WriteBatch {
    std::vector<Event> events;
    std::vector<PendingDelete> pending;
    std::vector<TerminalState> terminals;
    bool Empty() const { return events.empty() && pending.empty() && terminals.empty(); }
};

struct CardRow {
    std::string card;               // 8 hex digits
    std::string group;              // must exist
    std::string validFrom, validTo; // YYYY-MM-DD or empty
    bool blocked = false;
};

struct GroupRow {
    std::string name;
    std::string schedule;               // a schedule's name
    std::vector<std::string> terminals; // serial numbers; empty: every terminal
};

struct ScheduleRow {
    std::string name;
    std::string text; // "Mon-Fri 07:00-19:00"
};

// Which events, and which page of them. Empty text and zero ids leave a
// filter out. Pages run by id: oldest first from above after, or newest first
// from below before.
struct EventQuery {
    std::string terminal, card, kind;
    std::string since, until; // host time, ISO text: since inclusive, until exclusive
    int64_t after = 0;        // ids above this
    int64_t before = 0;       // ids below this; 0: no bound
    bool newestFirst = false;
    int limit = 100;
};

// Cards by number from above after, search matching a card's number or its
// group anywhere (as text, no patterns).
struct CardQuery {
    std::string search;
    std::string after;
    int limit = 100;
};

class Store {
  public:
    virtual ~Store() = default;

    // Makes this process the only service on the store; false when another
    // holds it (error says so).
    virtual bool ClaimService(std::string& error) = 0;
    // A short status line for the admin commands while the service runs
    // (events waiting in memory). Best effort.
    virtual void PublishStatus(const std::string& text) = 0;
    // The running service's status line; false when no service runs.
    virtual bool ServiceStatus(std::string& text) = 0;

    // Fills in each event's id once written.
    virtual bool Commit(WriteBatch& batch, std::string& error) = 0;
    // From now on every event Commit writes also goes into the outbox, in the
    // same transaction, until DropOutbox takes it out after delivery.
    virtual void UseOutbox(bool on) = 0;
    // Changes with every change of cards, groups or schedules.
    virtual bool Revision(int64_t& revision, std::string& error) = 0;

    virtual bool ReadCards(std::vector<CardRow>& out, std::string& error) = 0;
    virtual bool ReadGroups(std::vector<GroupRow>& out, std::string& error) = 0;
    virtual bool ReadSchedules(std::vector<ScheduleRow>& out, std::string& error) = 0;
    virtual bool ReadTerminals(std::vector<TerminalState>& out, std::string& error) = 0;
    // found false when nothing is pending for the terminal.
    virtual bool ReadPending(const std::string& terminal, PendingDelete& out, bool& found,
                             std::string& error) = 0;
    // Events with an id above since, in order; stops early when each returns false.
    virtual bool ReadEvents(int64_t since, const std::function<bool(const Event&)>& each,
                            std::string& error) = 0;

    virtual bool QueryEvents(const EventQuery& query, std::vector<Event>& out,
                             std::string& error) = 0;
    virtual bool QueryCards(const CardQuery& query, std::vector<CardRow>& out,
                            std::string& error) = 0;
    // The highest event id; 0 when there is none.
    virtual bool LastEventId(int64_t& id, std::string& error) = 0;

    // The outbox's events with an id above after, oldest first, at most limit.
    virtual bool ReadOutbox(int64_t after, int limit, std::vector<Event>& out,
                            std::string& error) = 0;
    // Takes the events out of the outbox (delivered).
    virtual bool DropOutbox(const std::vector<int64_t>& ids, std::string& error) = 0;
    virtual bool OutboxSize(int64_t& count, std::string& error) = 0;

    // Adds or replaces the cards, all or none.
    virtual bool PutCards(const std::vector<CardRow>& cards, std::string& error) = 0;
    // found false for a card the store does not know.
    virtual bool SetBlocked(const std::string& card, bool blocked, bool& found,
                            std::string& error) = 0;
    virtual bool PutGroup(const GroupRow& group, std::string& error) = 0;
    virtual bool PutSchedule(const ScheduleRow& schedule, std::string& error) = 0;
};

// The store named by a store setting ("sqlite:PATH"), its schema brought up to
// date. Null with error otherwise.
std::unique_ptr<Store> OpenStore(const std::string& setting, std::string& error);

} // namespace velkd
