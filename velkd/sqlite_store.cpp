// The SQLite store: one file in WAL mode, every commit synced (synchronous
// FULL), the schema's migrations run in one transaction at open. The service
// claims the store with a lock on a file beside it (PATH.lock), which also
// carries its status line for the admin commands.
#include "sqlite_sql.h"
#include "store.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace velkd {

namespace {

// Passed to sqlite3_busy_timeout in Open, so a statement that meets another connection's lock
// retries for up to five seconds before it fails with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;
// The status line's fixed size, newline included, so it holds at most 127 bytes of text;
// ClaimService sizes the lock file to it and PublishStatus and ServiceStatus read and write
// exactly this span at offset 0.
constexpr size_t kStatusBytes = 128;

// The connection's prepared statements, each made once and kept (a store
// that writes every record would spend its time parsing SQL otherwise).
class StatementCache {
  public:
    // Statements have to be finalized before the connection closes, which is why the store's
    // destructor also calls Clear before sqlite3_close_v2.
    ~StatementCache() { Clear(); }
    void Clear() {
        for (auto& [sql, st] : made_)
            sqlite3_finalize(st);
        made_.clear();
    }
    // The statement for sql, or null with rc set.
    sqlite3_stmt* Get(sqlite3* db, const char* sql, int& rc) {
        // A hit returns without touching rc, so the caller's rc keeps its SQLITE_OK from
        // Statement's initializer.
        if (const auto it = made_.find(sql); it != made_.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        // On failure st stays null and nothing is cached, so the next Get for the same text tries
        // to prepare again.
        rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc == SQLITE_OK) made_.emplace(sql, st);
        return st;
    }

  private:
    // Keyed by pointer, not by content: two equal strings at different addresses get two
    // statements, so callers pass either the sql:: constants or text whose storage outlives the
    // cache, as QueryEvents does through queries_.
    std::map<const char*, sqlite3_stmt*> made_; // by the SQL text's address
};

// One use of a cached statement: reset, its values cleared, on scope exit.
// One at a time per SQL text.
class Statement {
  public:
    Statement(sqlite3* db, StatementCache& cache, const char* sql) {
        st_ = cache.Get(db, sql, rc_);
    }
    // Resetting and clearing the bindings here hands the next user of the same cached statement a
    // fresh one; without it a later Step would carry on from this use's rows and old values.
    ~Statement() {
        if (st_ == nullptr) return;
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Only reports whether preparing succeeded; step errors come back from Step and Run.
    bool Ok() const { return rc_ == SQLITE_OK; }
    Statement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may go away before the statement
        // steps.
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Statement& BindBlob(int i, const std::vector<uint8_t>& v) {
        sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return st_ == nullptr ? rc_ : sqlite3_step(st_); }
    // True only for SQLITE_DONE, so a statement that yields a row counts as failed here; Run is
    // meant for writes.
    bool Run() { return Step() == SQLITE_DONE; }
    std::string Text(int i) const {
        // sqlite3_column_text is called before sqlite3_column_bytes so the length is that of the
        // text form; a NULL column comes back as an empty string.
        const auto* t = sqlite3_column_text(st_, i);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(st_, i)))
                 : std::string();
    }
    int64_t Int(int i) const { return sqlite3_column_int64(st_, i); }
    // A named value's position; 0 when the statement has none of that name.
    int Index(const char* name) const { return sqlite3_bind_parameter_index(st_, name); }
    // A NULL or zero-length blob gives an empty vector.
    std::vector<uint8_t> Blob(int i) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, i));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(st_, i))
                 : std::vector<uint8_t>();
    }

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_OK;
};

Event EventAt(const Statement& st) {
    // Positional: the event SELECTs must return id, kind, terminal, card, terminalTime, hostTime,
    // decision, reason, data in this order, matching Event's members.
    return Event{st.Int(0),  st.Text(1), st.Text(2), st.Text(3), st.Text(4),
                 st.Text(5), st.Text(6), st.Text(7), st.Text(8)};
}

// The LIKE pattern that finds text anywhere, its own % _ and \ taken literally.
std::string Anywhere(const std::string& text) {
    // Empty search text stays empty rather than becoming "%%".
    if (text.empty()) return text;
    std::string p = "%";
    for (char c : text) {
        // For example "5%_x" becomes "%5\%\_x%".
        if (c == '%' || c == '_' || c == '\\') p += '\\';
        p += c;
    }
    return p + "%";
}

class SqliteStore final : public Store {
  public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {}
    // The order matters: cached statements are finalized before the connection closes, then the
    // lock file is closed, which releases the service claim.
    ~SqliteStore() override {
        cache_.Clear();
        if (db_) sqlite3_close_v2(db_);
        if (lockFd_ >= 0) close(lockFd_);
    }

    bool Open(std::string& error);

    bool ClaimService(std::string& error) override;
    void PublishStatus(const std::string& text) override;
    bool ServiceStatus(std::string& text) override;
    bool Commit(WriteBatch& batch, std::string& error) override;
    void UseOutbox(bool on) override { outbox_ = on; }
    bool Revision(int64_t& revision, std::string& error) override;
    bool ReadCards(std::vector<CardRow>& out, std::string& error) override;
    bool ReadGroups(std::vector<GroupRow>& out, std::string& error) override;
    bool ReadSchedules(std::vector<ScheduleRow>& out, std::string& error) override;
    bool ReadTerminals(std::vector<TerminalState>& out, std::string& error) override;
    bool ReadPending(const std::string& terminal, PendingDelete& out, bool& found,
                     std::string& error) override;
    bool ReadEvents(int64_t since, const std::function<bool(const Event&)>& each,
                    std::string& error) override;
    bool QueryEvents(const EventQuery& query, std::vector<Event>& out, std::string& error) override;
    bool QueryCards(const CardQuery& query, std::vector<CardRow>& out, std::string& error) override;
    bool LastEventId(int64_t& id, std::string& error) override;
    bool ReadOutbox(int64_t after, int limit, std::vector<Event>& out, std::string& error) override;
    bool DropOutbox(const std::vector<int64_t>& ids, std::string& error) override;
    bool OutboxSize(int64_t& count, std::string& error) override;
    bool PutCards(const std::vector<CardRow>& cards, std::string& error) override;
    bool SetBlocked(const std::string& card, bool blocked, bool& found,
                    std::string& error) override;
    bool PutGroup(const GroupRow& group, std::string& error) override;
    bool PutSchedule(const ScheduleRow& schedule, std::string& error) override;

  private:
    // Builds the message from the connection's last error, so it must run before any other call on
    // db_ replaces it.
    bool Fail(std::string& error) const {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    bool Exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Runs body in one write transaction; rolled back when it fails.
    template <typename Body> bool Transaction(Body body, std::string& error) {
        // mu_ stays held from BEGIN to COMMIT or ROLLBACK, so no other method can run a statement
        // on the connection in between.
        std::lock_guard lock(mu_);
        // IMMEDIATE takes the write lock at the start, so waiting on another writer happens here,
        // within the busy timeout, rather than partway through the body.
        if (!Exec("BEGIN IMMEDIATE")) return Fail(error);
        if (!body(error)) {
            // A body that wrote its own reason (a foreign-key message, a too-new schema) keeps it;
            // otherwise SQLite's last error is reported.
            if (error.empty()) Fail(error);
            Exec("ROLLBACK");
            return false;
        }
        // A failed COMMIT is followed by ROLLBACK so the connection is not left inside an open
        // transaction.
        if (!Exec("COMMIT")) {
            Fail(error);
            Exec("ROLLBACK");
            return false;
        }
        return true;
    }
    bool Migrate(std::string& error);

    std::string path_;
    sqlite3* db_ = nullptr;
    StatementCache cache_;
    // Entries are never removed and std::map nodes never move, so a key's c_str() stays valid for
    // as long as the store and its statement cache live.
    std::map<std::string, const char*> queries_; // event queries put together, kept
    // Atomic because UseOutbox takes no lock and may be called while another thread is in Commit.
    std::atomic<bool> outbox_{false};
    // -1 until ClaimService succeeds; while it is, PublishStatus does nothing.
    int lockFd_ = -1;
    std::mutex mu_; // one statement at a time on the connection
};

bool SqliteStore::Open(std::string& error) {
    // FULLMUTEX puts the connection in serialized mode; mu_ on top of it keeps each statement's
    // reset-and-step sequence whole.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // sqlite3_open_v2 normally yields a handle even when opening fails, which lets Fail read its
    // message; the destructor closes that handle.
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) return Fail(error);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // foreign_keys is set on each connection, and PutCards and PutGroup depend on it to reject a
    // missing group or schedule.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
        !Exec("PRAGMA foreign_keys=ON"))
        return Fail(error);
    return Migrate(error);
}

bool SqliteStore::Migrate(std::string& error) {
    // The number of migration scripts; the schema at version v has run scripts 0..v-1.
    const int64_t latest = static_cast<int64_t>(std::size(sql::kMigrations));
    return Transaction(
        [&](std::string& why) {
            // On a store whose version table holds no row yet, kFirstVersion is run before the
            // version is taken as 0, so a new file gets all the migrations.
            if (!Exec(sql::kVersionTable)) return false;
            int64_t version = 0;
            {
                Statement read(db_, cache_, sql::kReadVersion);
                const int rc = read.Step();
                if (rc == SQLITE_ROW)
                    version = read.Int(0);
                else if (rc != SQLITE_DONE || !Exec(sql::kFirstVersion))
                    return false;
            }
            // The text set in why keeps Transaction from replacing it with SQLite's message, and
            // the rollback leaves the newer schema untouched.
            if (version > latest) {
                why = path_ + ": schema version " + std::to_string(version) +
                      " is newer than this velkd knows (" + std::to_string(latest) + ")";
                return false;
            }
            // For example, version 2 with five scripts runs kMigrations[2], [3] and [4] and then
            // records 5; any failure rolls every step back, so the recorded version never runs
            // ahead of the schema.
            for (int64_t v = version; v < latest; ++v)
                if (!Exec(sql::kMigrations[v])) return false;
            return Statement(db_, cache_, sql::kSetVersion).Bind(1, latest).Run();
        },
        error);
}

bool SqliteStore::ClaimService(std::string& error) {
    const std::string lockPath = path_ + ".lock";
    // O_CLOEXEC keeps child processes from inheriting the descriptor and with it the lock.
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (lockFd_ < 0) {
        error = lockPath + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second service fail at once instead of waiting for the first to exit; the
    // lock lasts until lockFd_ is closed.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = path_ + ": another velkd runs on this store";
        close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    // The status line takes the same bytes every time: no new block needed
    // later, when the disk may be full.
    if (ftruncate(lockFd_, kStatusBytes) != 0) { /* the status line is best effort */
    }
    // Fills the line with spaces, so ServiceStatus reads an empty status rather than whatever a
    // previous service left there.
    PublishStatus("");
    return true;
}

void SqliteStore::PublishStatus(const std::string& text) {
    if (lockFd_ < 0) return;
    char line[kStatusBytes];
    std::memset(line, ' ', sizeof line);
    // Text longer than 127 bytes is cut; the rest stays space-padded, so a short line fully
    // overwrites a longer one, e.g. "3 waiting" becomes 9 bytes, 118 spaces and a newline.
    std::memcpy(line, text.data(), std::min(text.size(), sizeof line - 1));
    line[sizeof line - 1] = '\n';
    if (pwrite(lockFd_, line, sizeof line, 0) < 0) { /* best effort */
    }
}

bool SqliteStore::ServiceStatus(std::string& text) {
    const std::string lockPath = path_ + ".lock";
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock fails only while some process holds the exclusive one, which is taken as the
    // sign that a service is running; when it succeeds, close releases it again.
    const bool running = flock(fd, LOCK_SH | LOCK_NB) != 0;
    char line[kStatusBytes] = {};
    const ssize_t n = running ? pread(fd, line, sizeof line - 1, 0) : 0;
    close(fd);
    if (!running) return false;
    std::string s(line, n > 0 ? static_cast<size_t>(n) : 0);
    // Strips the padding and newline PublishStatus added, and any zero bytes read back.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\0'))
        s.pop_back();
    text = s;
    return true;
}

bool SqliteStore::Commit(WriteBatch& b, std::string& error) {
    // Read once, so every event in this batch goes into the outbox, or none does, even if
    // UseOutbox is called meanwhile.
    const bool outbox = outbox_;
    return Transaction(
        [&](std::string&) {
            for (Event& e : b.events) {
                Statement st(db_, cache_, sql::kInsertEvent);
                st.Bind(1, e.kind).Bind(2, e.terminal).Bind(3, e.card).Bind(4, e.terminalTime);
                st.Bind(5, e.hostTime).Bind(6, e.decision).Bind(7, e.reason).Bind(8, e.data);
                if (!st.Run()) return false;
                // Uses the rowid the insert just made, under mu_, so no other insert on this
                // connection can come in between.
                e.id = sqlite3_last_insert_rowid(db_);
                if (outbox && !Statement(db_, cache_, sql::kAddOutbox).Bind(1, e.id).Run())
                    return false;
            }
            for (const PendingDelete& p : b.pending) {
                // An empty record list means the pending row for the terminal is removed rather
                // than stored empty.
                if (p.records.empty()) {
                    if (!Statement(db_, cache_, sql::kClearPending).Bind(1, p.terminal).Run())
                        return false;
                } else {
                    Statement st(db_, cache_, sql::kSetPending);
                    st.Bind(1, p.terminal).Bind(2, static_cast<int64_t>(p.address));
                    if (!st.BindBlob(3, p.records).Run()) return false;
                }
            }
            for (const TerminalState& t : b.terminals) {
                // The serial is written on its own first and the full update follows; the -1 and
                // empty values that mean "leave as it is" are bound as they are.
                if (!Statement(db_, cache_, sql::kTouchTerminal).Bind(1, t.serial).Run())
                    return false;
                Statement st(db_, cache_, sql::kUpdateTerminal);
                st.Bind(1, t.serial).Bind(2, t.place).Bind(3, static_cast<int64_t>(t.online));
                st.Bind(4, t.lastSeen).Bind(5, t.listVersion).Bind(6, t.listCount);
                if (!st.Run()) return false;
                // A list version is recorded only when the state carries one (-1 means none).
                if (t.listVersion >= 0) {
                    Statement v(db_, cache_, sql::kInsertListVersion);
                    v.Bind(1, t.serial).Bind(2, t.listVersion).Bind(3, t.listCount);
                    if (!v.Bind(4, t.lastSeen).Run()) return false;
                }
            }
            return true;
        },
        error);
}

bool SqliteStore::Revision(int64_t& revision, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadRevision);
    // No row counts as a failure too, so kReadRevision must always return one row.
    if (st.Step() != SQLITE_ROW) return Fail(error);
    revision = st.Int(0);
    return true;
}

bool SqliteStore::ReadCards(std::vector<CardRow>& out, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadCards);
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Int(4) != 0});
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::ReadGroups(std::vector<GroupRow>& out, std::string& error) {
    std::lock_guard lock(mu_);
    out.clear();
    {
        // The block ends the first read, resetting its statement, before the second read starts.
        Statement st(db_, cache_, sql::kReadGroups);
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW)
            out.push_back({st.Text(0), st.Text(1), {}});
        if (rc != SQLITE_DONE) return Fail(error);
    }
    Statement st(db_, cache_, sql::kReadGroupTerminals);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        const std::string group = st.Text(0);
        // Each terminal row is attached by a linear scan over the groups by name; a row whose
        // group was not read is dropped.
        for (GroupRow& g : out)
            if (g.name == group) g.terminals.push_back(st.Text(1));
    }
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::ReadSchedules(std::vector<ScheduleRow>& out, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadSchedules);
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back({st.Text(0), st.Text(1)});
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::ReadTerminals(std::vector<TerminalState>& out, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadTerminals);
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back({st.Text(0), st.Text(1), static_cast<int>(st.Int(2)), st.Text(3), st.Int(4),
                       st.Int(5)});
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::ReadPending(const std::string& terminal, PendingDelete& out, bool& found,
                              std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadPending);
    st.Bind(1, terminal);
    const int rc = st.Step();
    found = rc == SQLITE_ROW;
    // Only the first row is used.
    if (found) out = {terminal, static_cast<int>(st.Int(0)), st.Blob(1)};
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::ReadEvents(int64_t since, const std::function<bool(const Event&)>& each,
                             std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadEvents);
    st.Bind(1, since);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        // A false from each ends the read early and still counts as success. each runs while mu_
        // is held, so it must not call other methods of this store.
        if (!each(EventAt(st))) return true;
    }
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::QueryEvents(const EventQuery& q, std::vector<Event>& out, std::string& error) {
    // The SQL is put together from fragments, one per filter in use; e.g. a terminal filter with
    // newestFirst gives head + terminal + newest. It is built before the lock is taken.
    std::string text = sql::kQueryEventsHead;
    if (q.before > 0) text += sql::kQueryEventsBefore;
    if (!q.terminal.empty()) text += sql::kQueryEventsTerminal;
    if (!q.card.empty()) text += sql::kQueryEventsCard;
    if (!q.kind.empty()) text += sql::kQueryEventsKind;
    if (!q.since.empty()) text += sql::kQueryEventsSince;
    if (!q.until.empty()) text += sql::kQueryEventsUntil;
    text += q.newestFirst ? sql::kQueryEventsNewest : sql::kQueryEventsOldest;
    std::lock_guard lock(mu_);
    // The statement cache goes by the text's address: each text made once.
    const char* kept = queries_.try_emplace(text, nullptr).first->first.c_str();
    Statement st(db_, cache_, kept);
    if (!st.Ok()) return Fail(error);
    // Index returns 0 for a name the assembled text lacks, so values for filters left out of the
    // SQL are skipped rather than bound to a wrong position.
    const auto bind = [&](const char* name, auto value) {
        const int i = st.Index(name);
        if (i > 0) st.Bind(i, value);
    };
    bind(":after", q.after);
    bind(":before", q.before);
    bind(":terminal", q.terminal);
    bind(":card", q.card);
    bind(":kind", q.kind);
    bind(":since", q.since);
    bind(":until", q.until);
    bind(":limit", static_cast<int64_t>(q.limit));
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back(EventAt(st));
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::QueryCards(const CardQuery& q, std::vector<CardRow>& out, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kQueryCards);
    // Anywhere turns the search into a pattern; empty search text is passed as an empty string.
    st.Bind(1, q.after).Bind(2, Anywhere(q.search)).Bind(3, static_cast<int64_t>(q.limit));
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Int(4) != 0});
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::LastEventId(int64_t& id, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kLastEventId);
    // As in Revision, an empty result is an error, so kLastEventId must return a row even when
    // there are no events.
    if (st.Step() != SQLITE_ROW) return Fail(error);
    id = st.Int(0);
    return true;
}

bool SqliteStore::ReadOutbox(int64_t after, int limit, std::vector<Event>& out,
                             std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kReadOutbox);
    st.Bind(1, after).Bind(2, static_cast<int64_t>(limit));
    out.clear();
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back(EventAt(st));
    return rc == SQLITE_DONE || Fail(error);
}

bool SqliteStore::DropOutbox(const std::vector<int64_t>& ids, std::string& error) {
    return Transaction(
        [&](std::string&) {
            // The ids are deleted one statement each inside a single transaction, so either all of
            // them leave the outbox or none do; an empty list commits an empty transaction.
            for (int64_t id : ids)
                if (!Statement(db_, cache_, sql::kDropOutbox).Bind(1, id).Run()) return false;
            return true;
        },
        error);
}

bool SqliteStore::OutboxSize(int64_t& count, std::string& error) {
    std::lock_guard lock(mu_);
    Statement st(db_, cache_, sql::kOutboxSize);
    if (st.Step() != SQLITE_ROW) return Fail(error);
    count = st.Int(0);
    return true;
}

bool SqliteStore::PutCards(const std::vector<CardRow>& cards, std::string& error) {
    return Transaction(
        [&](std::string& why) {
            for (const CardRow& c : cards) {
                Statement st(db_, cache_, sql::kPutCard);
                st.Bind(1, c.card).Bind(2, c.group).Bind(3, c.validFrom).Bind(4, c.validTo);
                if (!st.Bind(5, static_cast<int64_t>(c.blocked)).Run()) {
                    // Only a foreign-key failure gets its own message; the first failing card
                    // stops the loop and the whole list is rolled back.
                    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_FOREIGNKEY)
                        why = "card " + c.card + ": no group " + c.group;
                    return false;
                }
            }
            return true;
        },
        error);
}

bool SqliteStore::SetBlocked(const std::string& card, bool blocked, bool& found,
                             std::string& error) {
    return Transaction(
        [&](std::string&) {
            if (!Statement(db_, cache_, sql::kSetBlocked)
                     .Bind(1, card)
                     .Bind(2, int64_t{blocked})
                     .Run())
                return false;
            // sqlite3_changes counts the rows the update just changed: 0 means no such card, which
            // returns true with found false.
            found = sqlite3_changes(db_) > 0;
            return true;
        },
        error);
}

bool SqliteStore::PutGroup(const GroupRow& g, std::string& error) {
    return Transaction(
        [&](std::string& why) {
            if (!Statement(db_, cache_, sql::kPutGroup).Bind(1, g.name).Bind(2, g.schedule).Run()) {
                if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_FOREIGNKEY)
                    why = "group " + g.name + ": no schedule " + g.schedule;
                return false;
            }
            // The group's terminals are cleared and then written from g.terminals, so the list
            // replaces the old one; an empty list leaves the group with no terminal rows.
            if (!Statement(db_, cache_, sql::kClearGroupTerminals).Bind(1, g.name).Run())
                return false;
            for (const std::string& t : g.terminals)
                if (!Statement(db_, cache_, sql::kAddGroupTerminal)
                         .Bind(1, g.name)
                         .Bind(2, t)
                         .Run())
                    return false;
            return true;
        },
        error);
}

bool SqliteStore::PutSchedule(const ScheduleRow& s, std::string& error) {
    return Transaction(
        [&](std::string&) {
            return Statement(db_, cache_, sql::kPutSchedule).Bind(1, s.name).Bind(2, s.text).Run();
        },
        error);
}

} // namespace

std::unique_ptr<Store> OpenStore(const std::string& setting, std::string& error) {
    const std::string prefix = "sqlite:";
    // rfind at position 0 only checks for the prefix; a bare "sqlite:" is rejected as having no
    // path. E.g. "sqlite:/var/lib/velkd.db" opens "/var/lib/velkd.db".
    if (setting.rfind(prefix, 0) != 0 || setting.size() == prefix.size()) {
        error = "store: expected sqlite:PATH";
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(setting.substr(prefix.size()));
    // A failed Open destroys the store on return, and the destructor closes whatever was opened.
    if (!store->Open(error)) return nullptr;
    return store;
}

} // namespace velkd
