// The SQLite store over real files: the schema made once and kept, a batch
// and its pending delete in one transaction, imports all or nothing, one
// service per store.
#include "store.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace velkd {
namespace {

// Each test gets its own temporary directory, and store setting points at s.db inside it. Each
// Open call returns a separate connection to the same file.
class VelkdStore : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/velkd_storeXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setting_ = "sqlite:" + dir_ + "/s.db";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::unique_ptr<Store> Open() {
        std::string error;
        auto s = OpenStore(setting_, error);
        // EXPECT is used here because gtest's ASSERT macros cannot be used in a function that
        // returns a value. A failed open hands back null for the caller to assert on.
        EXPECT_TRUE(s) << error;
        return s;
    }
    std::string dir_, setting_;
};

// Opening twice must leave schema_version holding a single row with version 2. The table is read
// with the SQLite C API, apart from the store. Setting the version to 99 makes OpenStore refuse
// with an error mentioning newer.
TEST_F(VelkdStore, SchemaMadeOnceAndVersioned) {
    Open();
    auto again = Open(); // migrations already run: nothing to do, nothing fails
    ASSERT_TRUE(again);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "/s.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE); // one row
    sqlite3_finalize(st);
    // A store from a newer velkd is refused, not changed.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(OpenStore(setting_, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Both events and the pending delete go in one Commit, and a second connection then sees the
// pending entry with its address and 56 bytes. A pending entry with no records clears it. The same
// event given twice is stored twice, so two events are read back.
TEST_F(VelkdStore, BatchAndPendingDeleteTogether) {
    auto s = Open();
    WriteBatch b;
    Event e;
    e.kind = "record";
    e.terminal = "T1";
    e.data = "00";
    b.events = {e, e};
    b.pending.push_back({"T1", 3, std::vector<uint8_t>(56, 7)});
    std::string error;
    ASSERT_TRUE(s->Commit(b, error)) << error;
    auto other = Open();
    PendingDelete p;
    bool found = false;
    ASSERT_TRUE(other->ReadPending("T1", p, found, error));
    ASSERT_TRUE(found);
    EXPECT_EQ(p.address, 3);
    EXPECT_EQ(p.records.size(), 56u);
    WriteBatch clear;
    clear.pending.push_back({"T1", 3, {}});
    ASSERT_TRUE(s->Commit(clear, error));
    ASSERT_TRUE(other->ReadPending("T1", p, found, error));
    EXPECT_FALSE(found);
    size_t n = 0;
    ASSERT_TRUE(other->ReadEvents(
        0, [&](const Event&) { return ++n, true; }, error));
    EXPECT_EQ(n, 2u);
}

// A failed PutCards leaves no card behind, not even the one whose group exists. Revision grows
// after a successful import. SetBlocked on a card not in the store still returns true, with found
// set to false.
TEST_F(VelkdStore, CardImportIsAllOrNothing) {
    auto s = Open();
    std::string error;
    ASSERT_TRUE(s->PutSchedule({"day", "always"}, error));
    ASSERT_TRUE(s->PutGroup({"staff", "day", {}}, error));
    int64_t before = 0, after = 0;
    ASSERT_TRUE(s->Revision(before, error));
    // The second card names a group that does not exist: neither goes in.
    EXPECT_FALSE(s->PutCards(
        {{"00000001", "staff", "", "", false}, {"00000002", "nobody", "", "", false}}, error));
    EXPECT_NE(error.find("no group nobody"), std::string::npos) << error;
    std::vector<CardRow> rows;
    ASSERT_TRUE(s->ReadCards(rows, error));
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(s->PutCards({{"00000001", "staff", "", "", false}}, error));
    ASSERT_TRUE(s->Revision(after, error));
    EXPECT_GT(after, before); // the service sees the change
    bool found = false;
    ASSERT_TRUE(s->SetBlocked("00000009", true, found, error));
    EXPECT_FALSE(found);
}

// Filters, both orders, cursors: every page in id order, none twice.
TEST_F(VelkdStore, EventQueriesFilterAndPage) {
    auto s = Open();
    WriteBatch b;
    for (int i = 0; i < 30; ++i) {
        Event e;
        // Event i is a call when i % 3 == 0, is on terminal 00A1 when i is odd, has card 1A2B3C4D
        // when i % 5 == 0, and has hostTime second i.
        e.kind = i % 3 == 0 ? "call" : "record";
        e.terminal = i % 2 ? "00A1" : "00B2";
        e.card = i % 5 == 0 ? "1A2B3C4D" : "00000009";
        e.hostTime =
            "2025-03-01T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z";
        b.events.push_back(e);
    }
    std::string error;
    ASSERT_TRUE(s->Commit(b, error)) << error;
    // Commit writes the assigned ids back into the batch, and here they run 1 to 30 in order, so
    // event i gets id i + 1.
    EXPECT_EQ(b.events.front().id, 1);
    EXPECT_EQ(b.events.back().id, 30);
    int64_t last = 0;
    ASSERT_TRUE(s->LastEventId(last, error));
    EXPECT_EQ(last, 30);

    // The lambda pages until a page comes back shorter than the limit, moving the after or before
    // cursor to the last id seen. With 30 events and a limit of 4, seven full pages come back and
    // then one page of 2.
    const auto ids = [&](EventQuery q) {
        std::vector<int64_t> all;
        for (;;) {
            std::vector<Event> page;
            EXPECT_TRUE(s->QueryEvents(q, page, error)) << error;
            for (const Event& e : page)
                all.push_back(e.id);
            if (static_cast<int>(page.size()) < q.limit) return all;
            (q.newestFirst ? q.before : q.after) = page.back().id;
        }
    };
    EventQuery q;
    q.limit = 4;
    EXPECT_EQ(ids(q).size(), 30u);
    q.terminal = "00A1";
    q.kind = "call";
    // The calls on 00A1 are at odd i divisible by 3: i = 3, 9, 15, 21, 27, giving ids 4, 10, 16,
    // 22, 28.
    EXPECT_EQ(ids(q), (std::vector<int64_t>{4, 10, 16, 22, 28}));
    q.newestFirst = true;
    EXPECT_EQ(ids(q), (std::vector<int64_t>{28, 22, 16, 10, 4}));
    EventQuery byCard;
    byCard.card = "1A2B3C4D";
    byCard.since = "2025-03-01T10:00:05";
    byCard.until = "2025-03-01T10:00:25";
    byCard.limit = 2;
    // Card 1A2B3C4D is on i = 0, 5, 10, 15, 20, 25. The window keeps i = 5 through 20, giving ids
    // 6, 11, 16, 21. The event at second 25 falls outside the until bound as written.
    EXPECT_EQ(ids(byCard), (std::vector<int64_t>{6, 11, 16, 21}));
}

TEST_F(VelkdStore, CardSearchTakesTextLiterally) {
    auto s = Open();
    std::string error;
    ASSERT_TRUE(s->PutSchedule({"day", "always"}, error));
    ASSERT_TRUE(s->PutGroup({"staff_a", "day", {}}, error));
    ASSERT_TRUE(s->PutGroup({"staffxb", "day", {}}, error));
    ASSERT_TRUE(s->PutGroup({"100%", "day", {}}, error));
    ASSERT_TRUE(s->PutCards({{"0000000A", "staff_a", "", "", false},
                             {"0000000B", "staffxb", "", "", false},
                             {"0000000C", "100%", "", "", false},
                             {"1000000D", "staffxb", "", "", false}},
                            error));
    // The lambda returns matches in card order, each followed by a space, starting after the given
    // card and up to the limit.
    const auto cards = [&](const std::string& search, const std::string& after, int limit) {
        std::vector<CardRow> rows;
        EXPECT_TRUE(s->QueryCards({search, after, limit}, rows, error)) << error;
        std::string out;
        for (const CardRow& r : rows)
            out += r.card + " ";
        return out;
    };
    EXPECT_EQ(cards("", "", 10), "0000000A 0000000B 0000000C 1000000D ");
    EXPECT_EQ(cards("", "0000000B", 1), "0000000C ");
    EXPECT_EQ(cards("f_", "", 10), "0000000A "); // _ is no wildcard
    EXPECT_EQ(cards("0%", "", 10), "0000000C "); // nor is %
    // The search text matches group names as well as card numbers: "100" finds 1000000D by its
    // card and 0000000C by its group "100%".
    EXPECT_EQ(cards("100", "", 10), "0000000C 1000000D ");
    // Text with a quote is matched as plain text, finds nothing and raises no error.
    EXPECT_EQ(cards("' OR 1=1 --", "", 10), "");
}

// Events go into the outbox with their commit while it is on; taken out
// they stay taken out, for any connection.
TEST_F(VelkdStore, OutboxFilledWithTheEvents) {
    auto s = Open();
    auto other = Open();
    std::string error;
    Event e;
    e.kind = "call";
    WriteBatch before;
    before.events = {e};
    ASSERT_TRUE(s->Commit(before, error));
    // The outbox is switched on only after the first commit, so event 1 never enters it and the
    // outbox holds ids 2, 3, 4.
    s->UseOutbox(true);
    WriteBatch b;
    b.events = {e, e, e};
    ASSERT_TRUE(s->Commit(b, error));
    std::vector<Event> out;
    ASSERT_TRUE(other->ReadOutbox(0, 10, out, error)) << error;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, 2);
    EXPECT_EQ(out[0].kind, "call");
    // ReadOutbox takes an id to read after and a limit, so after 2 with a limit of 1 it returns
    // only id 3.
    ASSERT_TRUE(other->ReadOutbox(2, 1, out, error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 3);
    // Ids dropped through one connection are gone for the other as well, leaving one entry.
    ASSERT_TRUE(other->DropOutbox({2, 3}, error));
    int64_t n = 0;
    ASSERT_TRUE(s->OutboxSize(n, error));
    EXPECT_EQ(n, 1);
}

TEST_F(VelkdStore, OneServicePerStore) {
    auto a = Open();
    auto b = Open();
    std::string error, status;
    // Before any claim there is no status to read.
    EXPECT_FALSE(b->ServiceStatus(status));
    ASSERT_TRUE(a->ClaimService(error)) << error;
    EXPECT_FALSE(b->ClaimService(error));
    EXPECT_NE(error.find("another velkd"), std::string::npos);
    // A status published by the claiming connection is read back through the other one.
    a->PublishStatus("12 events wait in memory");
    ASSERT_TRUE(b->ServiceStatus(status));
    EXPECT_EQ(status, "12 events wait in memory");
}

} // namespace
} // namespace velkd
