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
        EXPECT_TRUE(s) << error;
        return s;
    }
    std::string dir_, setting_;
};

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
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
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

TEST_F(VelkdStore, OneServicePerStore) {
    auto a = Open();
    auto b = Open();
    std::string error, status;
    EXPECT_FALSE(b->ServiceStatus(status));
    ASSERT_TRUE(a->ClaimService(error)) << error;
    EXPECT_FALSE(b->ClaimService(error));
    EXPECT_NE(error.find("another velkd"), std::string::npos);
    a->PublishStatus("12 events wait in memory");
    ASSERT_TRUE(b->ServiceStatus(status));
    EXPECT_EQ(status, "12 events wait in memory");
}

} // namespace
} // namespace velkd
