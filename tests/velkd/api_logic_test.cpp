// The HTTP side's pure parts: the route table against the OpenAPI document,
// the tokens file, request checking field by field, the live feed, the
// metrics text.
#include "api_json.h"
#include "event_feed.h"
#include "metrics.h"
#include "routes.h"
#include "tokens.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace velkd {
namespace {

using nlohmann::json;

// Lowercases byte by byte, casting to unsigned char first because passing a negative char to
// std::tolower is undefined; this turns the table's "GET" into the document's "get" key.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every route of the table is in the document with its role, and the
// document has no route the table lacks.
TEST(VelkdApi, RoutesAndOpenApiDocumentAgree) {
    std::ifstream in(VELKD_OPENAPI_PATH);
    ASSERT_TRUE(in) << VELKD_OPENAPI_PATH;
    // With allow_exceptions set to false, bad JSON gives a discarded value instead of throwing, so
    // the next line is what catches a broken document.
    const json doc = json::parse(in, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    std::set<std::string> documented, served;
    for (const auto& [path, item] : doc.at("paths").items())
        for (const auto& [method, op] : item.items()) {
            const std::string key = method + " " + path;
            documented.insert(key);
            const std::string role = op.value("x-velkd-role", "");
            // An operation counts as open only when it carries its own "security" key holding an
            // empty list; an operation without the key is treated as needing a token.
            const bool open = op.contains("security") && op["security"].empty();
            EXPECT_EQ(open, role == "anyone") << key << ": security and role disagree";
            // Only table routes matching this key get their role compared; a documented route that
            // the table lacks is caught by the set comparison at the end.
            for (const Route& r : kRoutes)
                if (Lower(r.method) + " " + r.path == key) {
                    EXPECT_EQ(role, RoleName(r.role)) << key;
                }
            EXPECT_TRUE(op.contains("responses")) << key;
        }
    for (const Route& r : kRoutes)
        EXPECT_TRUE(served.insert(Lower(r.method) + " " + r.path).second) << r.path << " twice";
    EXPECT_EQ(served, documented);
}

TEST(VelkdApi, RoutePatternsTakeOneSegmentEach) {
    // Each {param} becomes a capture of exactly one segment with no slash, and a literal dot is
    // escaped so it cannot match any character.
    EXPECT_EQ(RoutePattern("/api/v1/cards/{card}/block"), "/api/v1/cards/([^/]+)/block");
    EXPECT_EQ(RoutePattern("/velkd.js"), "/velkd\\.js");
}

TEST(VelkdApi, TokensFile) {
    Tokens t;
    std::string error;
    ASSERT_TRUE(t.Parse("# tokens\n\nr3adT0ken read\n  adm1nT0ken   admin \n", "tok", error))
        << error;
    size_t line = 0;
    EXPECT_EQ(t.Find("r3adT0ken", line), Role::Read);
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(t.Find("adm1nT0ken", line), Role::Admin);
    EXPECT_EQ(line, 4u);
    // Only an exact match finds a token: empty, a prefix, a trailing space, a different case or a
    // trailing newline each give Role::Anyone.
    for (const char* wrong : {"", "r3adT0ke", "r3adT0ken ", "R3ADT0KEN", "adm1nT0ken\n"})
        EXPECT_EQ(t.Find(wrong, line), Role::Anyone) << wrong;

    // Errors name the line, never the token.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"s3cret\n", "tok:1: expected TOKEN ROLE"},
        {"s3cret root\n", "tok:1: expected TOKEN ROLE"},
        {"ok read\ns3cr\x01t admin\n", "tok:2: a token is 1-512 printable"},
    };
    for (const auto& c : bad) {
        Tokens u;
        EXPECT_FALSE(u.Parse(c.text, "tok", error)) << c.text;
        // rfind(prefix, 0) == 0 is a starts-with test, so only the start of the message is fixed
        // and its tail may vary.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // Even a wrong token's text must not leak into the message that names the bad line.
        EXPECT_EQ(error.find("s3cr"), std::string::npos) << error;
    }
}

TEST(VelkdApi, TokensFileMustBeTheServicesOwn) {
    // The pid in the file name keeps parallel test runs from sharing one file.
    const std::string path = ::testing::TempDir() + "/velkd_tokens_" + std::to_string(getpid());
    std::ofstream(path) << "t0ken admin\n";
    Tokens t;
    std::string error;
    // Each of these modes grants group or others at least one bit, and each must be refused with
    // the chmod 600 hint.
    for (mode_t mode : {0644, 0640, 0604, 0620}) {
        chmod(path.c_str(), mode);
        EXPECT_FALSE(LoadTokens(path, t, error)) << std::oct << mode;
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    }
    // Modes 0600 and 0400 give access to the owner alone, and both are accepted.
    for (mode_t mode : {0600, 0400}) {
        chmod(path.c_str(), mode);
        EXPECT_TRUE(LoadTokens(path, t, error)) << error;
    }
    std::filesystem::remove(path);
    // A file that no longer exists must also fail to load.
    EXPECT_FALSE(LoadTokens(path, t, error));
}

// Each bad request names the field at fault.
TEST(VelkdApi, QueriesCheckedFieldByField) {
    // Bounds shown here: until takes fractional seconds with three digits but not one, limit
    // accepts 1000 and refuses 0 and 1001, an unknown key is named itself, and a repeated key is
    // refused.
    const struct {
        Params params;
        const char* field; // "" when good
    } cases[] = {
        {{}, ""},
        {{{"terminal", "00a1"}, {"card", "1a2b3c4d"}, {"kind", "call"}, {"limit", "1000"}}, ""},
        {{{"since", "2025-03-01"}, {"until", "2025-03-01T10:00:00.5Z"}}, "until"},
        {{{"since", "2025-03-01"}, {"until", "2025-03-01T10:00:00.500Z"}}, ""},
        {{{"since", "2025-02-30"}}, "since"},
        {{{"until", "yesterday"}}, "until"},
        {{{"limit", "0"}}, "limit"},
        {{{"limit", "1001"}}, "limit"},
        {{{"after", "-1"}}, "after"},
        {{{"before", "0"}}, "before"},
        {{{"order", "up"}}, "order"},
        {{{"kind", "swipe"}}, "kind"},
        {{{"card", "1A2B3C4"}}, "card"},
        {{{"terminal", "zz"}}, "terminal"},
        {{{"colour", "red"}}, "colour"},
        {{{"limit", "5"}, {"limit", "6"}}, "limit"},
    };
    for (const auto& c : cases) {
        EventQuery q;
        FieldError e;
        const bool ok = ParseEventQuery(c.params, q, e);
        // Success is expected exactly when the case's field is empty; the message shows what the
        // parser blamed.
        EXPECT_EQ(ok, std::string(c.field).empty()) << e.field << ": " << e.why;
        if (!ok) {
            EXPECT_EQ(e.field, c.field);
        }
    }
    EventQuery q;
    FieldError e;
    // The lowercase card comes back uppercased, "desc" sets newestFirst, and an absent limit
    // defaults to 100.
    ASSERT_TRUE(ParseEventQuery({{"card", "1a2b3c4d"}, {"order", "desc"}, {"before", "9"}}, q, e));
    EXPECT_EQ(q.card, "1A2B3C4D");
    EXPECT_TRUE(q.newestFirst);
    EXPECT_EQ(q.before, 9);
    EXPECT_EQ(q.limit, 100);

    CardQuery cq;
    EXPECT_FALSE(ParseCardQuery({{"q", std::string(65, 'a')}}, cq, e));
    EXPECT_EQ(e.field, "q");
    EXPECT_FALSE(ParseCardQuery({{"after", "x"}}, cq, e));
    EXPECT_EQ(e.field, "after");
}

TEST(VelkdApi, BodiesCheckedFieldByField) {
    // Unparseable JSON and a non-object both blame "body", a wrong type or malformed value blames
    // its key, an unknown key is named, and an empty valid_to is accepted.
    const struct {
        const char* body;
        const char* field; // "" when good
    } cards[] = {
        {R"({"card":"1a2b3c4d","group":"staff"})", ""},
        {R"({"card":"1a2b3c4d","group":"staff","valid_from":"2025-01-01","valid_to":"","blocked":true})",
         ""},
        {R"({"card":"1a2b3c4d","group":"staff")", "body"},
        {R"(["1a2b3c4d"])", "body"},
        {R"({"group":"staff"})", "card"},
        {R"({"card":12345678,"group":"staff"})", "card"},
        {R"({"card":"1a2b3c4g","group":"staff"})", "card"},
        {R"({"card":"1a2b3c4d"})", "group"},
        {R"({"card":"1a2b3c4d","group":""})", "group"},
        {R"({"card":"1a2b3c4d","group":"staff","valid_to":"2025-13-01"})", "valid_to"},
        {R"({"card":"1a2b3c4d","group":"staff","blocked":"yes"})", "blocked"},
        {R"({"card":"1a2b3c4d","group":"staff","name":"x"})", "name"},
    };
    for (const auto& c : cards) {
        CardRow row;
        FieldError e;
        const bool ok = ParseCardBody(c.body, row, e);
        EXPECT_EQ(ok, std::string(c.field).empty()) << c.body << " " << e.field;
        if (!ok) {
            EXPECT_EQ(e.field, c.field) << c.body;
        }
    }
    GroupRow g;
    ScheduleRow s;
    FieldError e;
    ASSERT_TRUE(
        ParseGroupBody(R"({"schedule":"day","terminals":["00a1","00A1","00b2"]})", "staff", g, e));
    EXPECT_EQ(g.terminals, (std::vector<std::string>{"00A1", "00B2"}));
    EXPECT_FALSE(ParseGroupBody(R"({"schedule":"day","terminals":"00a1"})", "staff", g, e));
    EXPECT_EQ(e.field, "terminals");
    EXPECT_FALSE(ParseScheduleBody(R"({"text":"Mon-Fry 07:00-19:00"})", "day", s, e));
    EXPECT_EQ(e.field, "text");
    CardRow big;
    // A body one byte over kMaxJsonBody is refused as "body", although its spaces alone would not
    // be valid JSON anyway.
    EXPECT_FALSE(ParseCardBody(std::string(kMaxJsonBody + 1, ' '), big, e));
    EXPECT_EQ(e.field, "body");
    std::string serial;
    // An empty push body is accepted; a given terminal is uppercased and checked.
    EXPECT_TRUE(ParsePushBody("", serial, e));
    EXPECT_TRUE(ParsePushBody(R"({"terminal":"00a1"})", serial, e));
    EXPECT_EQ(serial, "00A1");
    EXPECT_FALSE(ParsePushBody(R"({"terminal":"nope"})", serial, e));
    EXPECT_EQ(e.field, "terminal");
}

Event Numbered(int64_t id) {
    Event e;
    e.id = id;
    e.kind = "call";
    return e;
}

TEST(VelkdApi, FeedHandsOnEventsAndTellsWhenBehind) {
    // The feed holds at most three events, and Begin(10) makes 10 the newest id it knows of.
    EventFeed feed(3);
    feed.Begin(10);
    std::vector<Event> got;
    using std::chrono::milliseconds;
    EXPECT_EQ(feed.Read(10, 10, milliseconds(1), got), EventFeed::Got::Nothing);
    // Reading after 5 is Behind because events 6 to 10 were never held, so the reader cannot
    // continue without a gap.
    EXPECT_EQ(feed.Read(5, 10, milliseconds(1), got), EventFeed::Got::Behind); // not held
    // The append arrives 20 ms in while Read may wait up to 5 s, so Read has to wake when Append
    // is called.
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(20));
        feed.Append({Numbered(11), Numbered(12)});
    });
    EXPECT_EQ(feed.Read(10, 10, milliseconds(5000), got), EventFeed::Got::Events);
    writer.join();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().id, 11);
    // With a capacity of three, appending 13 and 14 drops 11, leaving 12, 13 and 14, which the
    // read after 11 returns.
    feed.Append({Numbered(13), Numbered(14)}); // 11 goes: three held
    EXPECT_EQ(feed.Read(11, 10, milliseconds(1), got), EventFeed::Got::Events);
    EXPECT_EQ(got.size(), 3u);
    // A limit of 1 after 12 returns only 13.
    EXPECT_EQ(feed.Read(12, 1, milliseconds(1), got), EventFeed::Got::Events);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 13);
    // After 10 is now Behind because 11 has been dropped.
    EXPECT_EQ(feed.Read(10, 10, milliseconds(1), got), EventFeed::Got::Behind);
    feed.Close();
    // Nothing newer than 14 exists, so once the feed is closed Read returns Closed instead of
    // waiting out its timeout.
    EXPECT_EQ(feed.Read(14, 10, milliseconds(5000), got), EventFeed::Got::Closed);
}

TEST(VelkdApi, MetricsText) {
    Metrics m;
    // 700 µs misses the 0.0005 bucket but lands in 0.001; the 3 s decision exceeds the 2 bucket
    // and counts only in +Inf; the sum is 0.0007 + 3 = 3.000700.
    m.Decision(true, false, std::chrono::microseconds(700));
    m.Decision(false, true, std::chrono::microseconds(3000000));
    Event record;
    record.kind = "record";
    // The two record-kind events count as records, and all three count as events.
    m.Stored({record, record, Numbered(1)});
    m.ListPush(true);
    m.StoreError();
    Metrics::Gauges g;
    g.online = 2;
    g.offline = 1;
    const std::string t = m.Text(g);
    for (const char* line : {
             "velkd_decisions_total{outcome=\"allow\"} 1\n",
             "velkd_decisions_total{outcome=\"default_deny\"} 1\n",
             "velkd_decision_seconds_bucket{le=\"0.0005\"} 0\n",
             "velkd_decision_seconds_bucket{le=\"0.001\"} 1\n",
             "velkd_decision_seconds_bucket{le=\"2\"} 1\n",
             "velkd_decision_seconds_bucket{le=\"+Inf\"} 2\n",
             "velkd_decision_seconds_count 2\n",
             "velkd_decision_seconds_sum 3.000700\n",
             "velkd_records_stored_total 2\n",
             "velkd_events_stored_total 3\n",
             "velkd_terminals{state=\"online\"} 2\n",
             "velkd_list_pushes_total{result=\"ok\"} 1\n",
             "velkd_store_errors_total 1\n",
         })
        EXPECT_NE(t.find(line), std::string::npos) << line << t;
    // When no broker is configured, the outbox gauge is left out of the text.
    EXPECT_EQ(t.find("velkd_mqtt_outbox"), std::string::npos); // no broker set
}

} // namespace
} // namespace velkd
