// velkd's pure logic: the config reader, schedules and decisions (with the
// site's time zone), the cards file and the reach of a terminal.
#include "cards_csv.h"
#include "config.h"
#include "decision.h"
#include "health.h"
#include "service.h"
#include "site_clock.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace velkd {
namespace {

// Each case is parsed as if read from a file named v.conf, with /etc/velkd as the config directory
// and /var/lib/velkd as the state directory. An empty expected error means the text must be
// accepted. Otherwise the error must begin with the file name, the line number and, except for a
// line with no '=', the setting's name. A repeated setting names the line it first appeared on.
TEST(VelkdConfig, ErrorsNameFileLineAndName) {
    struct Case {
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"# comment\n\nlisten = 5000\njobs = 8\n", ""},
        {"listen = 5000\nbogus = 1\n", "v.conf:2: bogus: no such setting"},
        {"jobs = 0\n", "v.conf:1: jobs: takes a whole number 1-256"},
        {"jobs = 2\njobs = 3\n", "v.conf:2: jobs: given already on line 1"},
        {"default_decision = maybe\n", "v.conf:1: default_decision: takes allow or deny"},
        {"allow_answer = 0G\n", "v.conf:1: allow_answer: takes the answer's payload"},
        {"store = postgres:x\n", "v.conf:1: store: takes sqlite:PATH"},
        {"time_zone = ../../etc/passwd\n", "v.conf:1: time_zone: takes a time zone name"},
        {"listen 5000\n", "v.conf:1: expected name = value"},
    };
    for (const Case& c : cases) {
        Config config;
        std::string error;
        const bool ok =
            ParseConfig(c.text, "v.conf", "/etc/velkd", "/var/lib/velkd", config, error);
        // The parse must succeed exactly when the expected error is the empty C string.
        EXPECT_EQ(ok, *c.error == '\0') << c.text;
        // Only the expected length of the error is compared, so the message may carry more detail
        // after the prefix.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
    }
    Config config;
    std::string error;
    // Only terminals is given. Its relative value is joined to the config directory, and store,
    // left unset, becomes a SQLite file in the state directory.
    ASSERT_TRUE(ParseConfig("terminals = t.txt\n", "v.conf", "/etc/velkd", "/var/lib/velkd", config,
                            error));
    EXPECT_EQ(config.store, "sqlite:/var/lib/velkd/velkd.db");
    EXPECT_EQ(config.terminals, "/etc/velkd/t.txt");
}

// 2025-03-10 is a Monday.
LocalTime At(int date, int weekday, int hour, int minute) {
    // The third field is minutes since midnight, so At(20250310, 0, 7, 0) carries 420, and the
    // weekday is given by the caller. The fourth field is always 0 here.
    return LocalTime{date, weekday, hour * 60 + minute, 0};
}

// Files are read in pieces up to their bound: a file of exactly the bound
// reads whole, one byte more is refused, a missing one says why.
TEST(VelkdFiles, ReadUpToTheBound) {
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory, returning
    // nullptr on failure.
    char dir[] = "/tmp/velkdfilesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/f";
    // Each size sits at its bound or one byte past it, except 0 of 10 and 200000 of 1 << 20, which
    // lie well inside.
    struct Case {
        size_t size, bound;
        bool read;
    } cases[] = {{0, 10, true},           {10, 10, true},        {11, 10, false},
                 {65536, 65536, true},    {65537, 65536, false}, {200000, 1 << 20, true},
                 {200000, 199999, false}, {131072, 131072, true}};
    for (const Case& c : cases) {
        std::string content(c.size, 'x');
        for (size_t i = 0; i < c.size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        std::ofstream(path, std::ios::binary) << content;
        // text starts as "before" so a refused read can be shown to leave the output untouched.
        std::string text = "before", error;
        EXPECT_EQ(ReadFile(path, c.bound, text, error), c.read) << c.size << " of " << c.bound;
        if (c.read) {
            EXPECT_EQ(text, content);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_EQ(text, "before");
            EXPECT_EQ(error, path + ": larger than " + std::to_string(c.bound) + " bytes");
        }
    }
    std::string text, error;
    EXPECT_FALSE(ReadFile(std::string(dir) + "/none", 10, text, error));
    // A missing file's error is the path followed by the system's message for the failed open.
    EXPECT_EQ(error, std::string(dir) + "/none: No such file or directory");
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

// Cards are given as card, group, valid_from, valid_to and blocked; groups as name, schedule and
// terminals; schedules as name and text. The staff group lists no terminals and is admitted at T1.
// The door1 group lists T1 and is refused at T2. The validity dates count inclusively: the card
// valid 2025-03-10 to 2025-03-12 is admitted on both end days and refused the day before and
// after. The office schedule admits 07:00 and 18:59 but not 06:59, 19:00 or Saturday. An empty
// terminal name counts as unknown.
TEST(VelkdDecision, TableOfCards) {
    std::vector<std::string> problems;
    const Snapshot s =
        BuildSnapshot({{"1A2B3C4D", "staff", "", "", false},
                       {"00000001", "staff", "2025-03-10", "2025-03-12", false},
                       {"00000002", "staff", "", "", true},
                       {"00000003", "door1", "", "", false}},
                      {{"staff", "office", {}}, {"door1", "always", {"T1"}}},
                      {{"office", "Mon-Fri 07:00-19:00"}, {"always", "always"}}, problems);
    // No problems means every card's group and every group's schedule were found.
    EXPECT_TRUE(problems.empty());
    struct Case {
        const char* card;
        const char* terminal;
        LocalTime at;
        bool allow;
        const char* reason;
    } cases[] = {
        {"1A2B3C4D", "T1", At(20250310, 0, 7, 0), true, "admitted"},
        {"1A2B3C4D", "T1", At(20250310, 0, 6, 59), false, "outside the group's schedule"},
        {"1A2B3C4D", "T1", At(20250314, 4, 18, 59), true, "admitted"},
        {"1A2B3C4D", "T1", At(20250314, 4, 19, 0), false, "outside the group's schedule"},
        {"1A2B3C4D", "T1", At(20250315, 5, 12, 0), false, "outside the group's schedule"},
        {"FFFFFFFF", "T1", At(20250310, 0, 12, 0), false, "unknown card"},
        {"00000002", "T1", At(20250310, 0, 12, 0), false, "blocked card"},
        {"00000001", "T1", At(20250309, 6, 12, 0), false, "not valid yet"},
        {"00000001", "T1", At(20250310, 0, 12, 0), true, "admitted"},
        {"00000001", "T1", At(20250312, 2, 12, 0), true, "admitted"},
        {"00000001", "T1", At(20250313, 3, 12, 0), false, "no longer valid"},
        {"00000003", "T1", At(20250315, 5, 3, 0), true, "admitted"},
        {"00000003", "T2", At(20250315, 5, 3, 0), false, "not admitted at this terminal"},
        {"1A2B3C4D", "", At(20250310, 0, 12, 0), false, "unknown terminal"},
    };
    for (const Case& c : cases) {
        // Decide is handed site-local time directly, so this table does not depend on the
        // process's time zone.
        const Decision d = Decide(s, c.card, c.terminal, c.at);
        EXPECT_EQ(d.allow, c.allow) << c.card << " " << c.at.date << " " << c.at.minute;
        EXPECT_STREQ(d.reason, c.reason) << c.card << " " << c.at.date << " " << c.at.minute;
    }
}

// Accepted are day ranges that wrap past Sunday (Fri-Mon), several spans joined by ';', the word
// never, and 24:00 as an end. Refused are a span whose end comes before its start, an unknown day,
// an hour without two digits, a time past 24:00, and days without times.
TEST(VelkdDecision, SchedulesParseOrSayWhy) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"Mon-Fri 07:00-19:00", true},
                 {"Fri-Mon 00:00-24:00; Wed 12:00-13:00", true},
                 {"never", true},
                 {"Mon-Fri 19:00-07:00", false},
                 {"Xyz 07:00-19:00", false},
                 {"Mon 7:00-19:00", false},
                 {"Mon 24:01-24:02", false},
                 {"Mon-Fri", false}};
    for (const Case& c : cases) {
        Schedule s;
        std::string why;
        EXPECT_EQ(ParseSchedule(c.text, s, why), c.ok) << c.text;
    }
    Schedule s;
    std::string why;
    // Fri-Mon wraps across the weekend: Sunday (weekday 6) at 23:59, minute 1439, lies before the
    // 24:00 end. Tuesday (weekday 1) lies outside the day range.
    ASSERT_TRUE(ParseSchedule("Fri-Mon 22:00-24:00", s, why));
    EXPECT_TRUE(s.Admits(At(20250316, 6, 23, 59))); // Sunday
    EXPECT_FALSE(s.Admits(At(20250311, 1, 23, 0))); // Tuesday
}

// UseTimeZone changes the zone for the whole process, which is why the test ends by setting UTC
// again. In every zone, the clock bytes made for t must read back as t.
TEST(VelkdDecision, SiteTimeFollowsTheZone) {
    // 2025-03-10 06:30:00 UTC: 07:30 in Berlin (CET), 02:30 in New York (EDT since the 9th).
    const std::time_t t = 1741588200;
    struct Case {
        const char* zone;
        int date, weekday, minute;
    } cases[] = {{"UTC", 20250310, 0, 6 * 60 + 30},
                 {"Europe/Berlin", 20250310, 0, 7 * 60 + 30},
                 {"America/New_York", 20250310, 0, 2 * 60 + 30},
                 {"Pacific/Auckland", 20250310, 0, 19 * 60 + 30}};
    for (const Case& c : cases) {
        std::string error;
        // The first zone UseTimeZone refuses stops the test and prints its error.
        ASSERT_TRUE(UseTimeZone(c.zone, error)) << error;
        const LocalTime lt = SiteTime(t);
        EXPECT_EQ(lt.date, c.date) << c.zone;
        EXPECT_EQ(lt.weekday, c.weekday) << c.zone;
        EXPECT_EQ(lt.minute, c.minute) << c.zone;
        const auto bcd = TerminalClockBytes(t);
        std::string text;
        EXPECT_EQ(ReadClockBytes(bcd.data(), text), t) << c.zone;
    }
    std::string error;
    // An unknown zone name is refused. UTC is then restored for whatever runs after.
    EXPECT_FALSE(UseTimeZone("Nowhere/Atlantis", error));
    ASSERT_TRUE(UseTimeZone("UTC", error));
}

// A header line is skipped, a lower-case card is accepted, and an empty valid_to is allowed. A bad
// line anywhere is reported as line and field, and no rows come back, even when earlier lines were
// good. Impossible dates, a valid_to before valid_from, an empty group and a third field with no
// fourth are refused. Cards that differ only in case count as the same card and are reported in
// upper case.
TEST(VelkdCardsCsv, AllOrNothingWithLineAndField) {
    struct Case {
        const char* text;
        const char* error;
        size_t rows;
    } cases[] = {
        {"card,group,valid_from,valid_to\n1a2b3c4d,staff\n00000001,staff,2025-01-01,\n", "", 2},
        {"1A2B3C4D,staff\n1A2B3C4,staff\n", "line 2: card:", 0},
        {"1A2B3C4D,staff,2025-02-30,\n", "line 1: valid_from:", 0},
        {"1A2B3C4D,staff,,2025-13-01\n", "line 1: valid_to:", 0},
        {"1A2B3C4D,staff,2025-02-02,2025-02-01\n", "line 1: valid_to: before", 0},
        {"1A2B3C4D,\n", "line 1: group:", 0},
        {"1A2B3C4D,staff\n1a2b3c4d,other\n", "line 2: card: 1A2B3C4D is in the file", 0},
        {"1A2B3C4D,staff,x\n", "line 1: expected", 0},
    };
    for (const Case& c : cases) {
        std::vector<CardRow> rows;
        std::string error;
        EXPECT_EQ(ParseCardsCsv(c.text, rows, error), *c.error == '\0') << c.text;
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
        // The row count confirms that a refused file leaves rows empty.
        EXPECT_EQ(rows.size(), c.rows) << c.text;
    }
}

// Missed returns true only on the third miss in a row, the one that makes the terminal offline. Up
// to then, NextPollMs returns the base interval. From there each miss doubles it: 2000 after the
// third miss and 4000 after the fourth, until it is held at 30000 after 44 misses. Reached returns
// true both on a fresh Health and after an offline spell, and it brings the interval back to the
// base.
TEST(VelkdHealth, OfflineAfterThreeMissesWithCappedBackoff) {
    Health h;
    EXPECT_TRUE(h.Reached());
    EXPECT_FALSE(h.Missed());
    EXPECT_FALSE(h.Missed());
    EXPECT_EQ(h.NextPollMs(1000), 1000);
    EXPECT_TRUE(h.Missed());
    EXPECT_EQ(h.State(), Reach::Offline);
    EXPECT_EQ(h.NextPollMs(1000), 2000);
    EXPECT_FALSE(h.Missed());
    EXPECT_EQ(h.NextPollMs(1000), 4000);
    for (int i = 0; i < 40; ++i)
        h.Missed();
    EXPECT_EQ(h.NextPollMs(1000), 30000);
    EXPECT_TRUE(h.Reached());
    EXPECT_EQ(h.NextPollMs(1000), 1000);
}

TEST(VelkdLists, VersionFollowsTheCards) {
    std::vector<std::string> problems;
    auto build = [&](bool blocked) {
        // The two builds differ only in the second card's blocked flag, which drops it from the
        // list.
        return BuildSnapshot({{"1A2B3C4D", "g", "", "", false}, {"00000002", "g", "", "", blocked}},
                             {{"g", "s", {}}}, {{"s", "always"}}, problems);
    };
    const TerminalList a = DesiredList(build(false), "T", 20250310);
    const TerminalList b = DesiredList(build(true), "T", 20250310);
    ASSERT_EQ(a.cards.size(), 2u);
    ASSERT_EQ(b.cards.size(), 1u);
    EXPECT_EQ(b.cards[0], 0x4D3C2B1Au); // the record's bytes, little-endian
    EXPECT_NE(a.version, b.version);
    // Building the same input again gives the same version, so an equal version means an equal
    // list.
    EXPECT_EQ(DesiredList(build(false), "T", 20250310).version, a.version);
}

} // namespace
} // namespace velkd
