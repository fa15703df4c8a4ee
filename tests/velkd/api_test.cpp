// velkd's HTTP API over loopback: a real velkd process, its SQLite store a
// real file, terminals' calls over server mode. Who may use each route,
// bounds, bad input refused naming the field with nothing changed, event
// pages and the live stream taken up again from an event id, a card blocked
// through the API denied at the next call.
#include "routes.h"
#include "velkd_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

namespace velkd {
namespace {

using namespace velkd::testing;
using nlohmann::json;

constexpr const char* kRead = "r3ad-t0ken-for-tests";
constexpr const char* kAdmin = "adm1n-t0ken-for-tests";

class VelkdApi : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/velkd_apiXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        http_ = FreePort();
        listen_ = FreePort();
        std::ofstream(dir_ + "/tokens") << "# tokens\n"
                                        << kRead << " read\n"
                                        << kAdmin << " admin\n";
        chmod((dir_ + "/tokens").c_str(), 0600);
        std::ofstream(dir_ + "/v.conf")
            << "store = sqlite:v.db\nlisten = " << listen_ << "\nhttp_listen = 127.0.0.1:" << http_
            << "\ntokens = tokens\ndefault_decision = deny\n";
    }
    void TearDown() override {
        velkd_.reset();
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }
    // One termsim terminal in the terminals file, so that calls from address
    // 1 come from a known terminal once velkd has polled it.
    void StartTerminal() {
        sim_ =
            std::make_unique<Child>(std::vector<std::string>{TERMSIM_PATH, "--fleet", "1",
                                                             "--base-port", "0", "--records", "0"},
                                    dir_ + "/termsim.log");
        std::string log;
        for (int i = 0; i < 500 && Count(log = Slurp(dir_ + "/termsim.log"), "ready") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        const std::string line = "terminal 1 on tcp ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        const size_t end = log.find_first_of(" \n", at + line.size());
        std::ofstream(dir_ + "/terminals")
            << "tcp " << log.substr(at + line.size(), end - at - line.size()) << " 1\n";
        std::ofstream(dir_ + "/v.conf", std::ios::app)
            << "terminals = terminals\npoll_interval_ms = 200\n";
    }
    bool Online() {
        for (int i = 0; i < 500; ++i) {
            const auto t = Do(kRead, "GET", "/api/v1/terminals").second;
            if (t.is_object() && t["terminals"].size() == 1 &&
                t["terminals"][0]["state"] == "online")
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void Start() {
        velkd_ = std::make_unique<Child>(
            std::vector<std::string>{VELKD_PATH, "--config", dir_ + "/v.conf"}, Log());
        for (int i = 0; i < 1000 && Count(Slurp(Log()), "velkd: ready") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_NE(Count(Slurp(Log()), "velkd: ready"), 0u) << Slurp(Log());
    }
    std::string Log() const { return dir_ + "/velkd.log"; }
    httplib::Client Client(const char* token) {
        httplib::Client c("127.0.0.1", http_);
        c.set_read_timeout(60, 0);
        c.set_write_timeout(60, 0); // a 9 MiB body on a loaded machine
        if (token) c.set_bearer_token_auth(token);
        return c;
    }
    // status and body as JSON (null when it is none).
    std::pair<int, json> Do(const char* token, const std::string& method, const std::string& path,
                            const std::string& body = "",
                            const std::string& type = "application/json") {
        auto c = Client(token);
        httplib::Result r = method == "GET"    ? c.Get(path)
                            : method == "POST" ? c.Post(path, body, type)
                                               : c.Put(path, body, type);
        if (!r) return {-1, nullptr};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    void SetUpCards() {
        ASSERT_EQ(Do(kAdmin, "PUT", "/api/v1/schedules/day", R"({"text":"always"})").first, 200);
        ASSERT_EQ(Do(kAdmin, "PUT", "/api/v1/groups/staff", R"({"schedule":"day"})").first, 200);
        ASSERT_EQ(
            Do(kAdmin, "POST", "/api/v1/cards", R"({"card":"1A2B3C4D","group":"staff"})").first,
            201);
    }
    size_t Cards() { return Do(kRead, "GET", "/api/v1/cards").second["cards"].size(); }

    std::string dir_;
    int http_ = 0, listen_ = 0;
    std::unique_ptr<Child> velkd_, sim_;
};

// Every route of the table: without a token, with a wrong one, with a read
// token; the server serves each (none is 404).
TEST_F(VelkdApi, WhoMayUseEachRoute) {
    Start();
    for (const Route& r : kRoutes) {
        std::string path = r.path;
        for (const char* part : {"{card}", "{name}"})
            if (const size_t at = path.find(part); at != std::string::npos)
                path.replace(at, std::string(part).size(), part[1] == 'c' ? "0BADCAFE" : "nobody");
        if (r.id == RouteId::EventStream) path += "?after=x"; // refused at once, not streamed
        const auto expect = [&](const char* token, int status) {
            auto c = Client(token);
            httplib::Result res = std::string(r.method) == "GET"    ? c.Get(path)
                                  : std::string(r.method) == "POST" ? c.Post(path, "", "text/plain")
                                                                    : c.Put(path, "", "text/plain");
            ASSERT_TRUE(res) << r.method << " " << path;
            if (status == 0) {
                EXPECT_NE(res->status, 401) << r.method << " " << path;
                EXPECT_NE(res->status, 403) << r.method << " " << path;
                EXPECT_NE(res->status, 404) << r.method << " " << path << " " << res->body;
            } else {
                EXPECT_EQ(res->status, status) << r.method << " " << path;
                EXPECT_EQ(res->body.find("t0ken"), std::string::npos); // never echoed
            }
            if (res->status == 401) {
                EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
            }
        };
        if (r.role == Role::Anyone) {
            expect(nullptr, 0);
            continue;
        }
        expect(nullptr, 401);
        expect("r3ad-t0ken-for-test", 401);
        expect("Adm1n-t0ken-for-tests", 401);
        expect(kRead, r.role == Role::Admin ? 403 : 0);
    }
    const std::string log = Slurp(Log());
    EXPECT_EQ(log.find("t0ken"), std::string::npos) << log; // never logged
}

// Each bad request is refused naming what is wrong, and changes nothing.
TEST_F(VelkdApi, BadInputRefusedNothingHalfApplied) {
    Start();
    SetUpCards();
    const struct {
        const char* method;
        std::string path, body;
        int status;
        const char* field;
    } cases[] = {
        {"POST", "/api/v1/cards", R"({"card":"0000000E","group":"staff")", 400, "body"},
        {"POST", "/api/v1/cards", R"({"card":"0000000E","group":"staff","pin":1})", 400, "pin"},
        {"POST", "/api/v1/cards", R"({"card":"0000000E","group":"guests"})", 400, "group"},
        {"POST", "/api/v1/cards", R"({"card":"E","group":"staff"})", 400, "card"},
        {"POST", "/api/v1/cards", R"({"card":"0000000E","group":"staff","valid_to":"2025-02-30"})",
         400, "valid_to"},
        {"POST", "/api/v1/cards",
         R"({"card":"0000000E","group":"staff","x":")" + std::string(70000, 'a') + "\"}", 413,
         "body"},
        {"POST", "/api/v1/cards/import", "0000000E,staff\n0000000F,staff\nxyz,staff\n", 400,
         "card"},
        {"POST", "/api/v1/cards/import", "0000000E,staff\n0000000F,guests\n", 400, "group"},
        {"POST", "/api/v1/cards/import", std::string(9 << 20, '#'), 413, ""},
        {"POST", "/api/v1/cards/0000000E/block", "", 404, "card"},
        {"POST", "/api/v1/cards/nothex/block", "", 400, "card"},
        {"PUT", "/api/v1/groups/guests", R"({"schedule":"night"})", 400, "schedule"},
        {"PUT", "/api/v1/groups/guests", R"({"schedule":"day","terminals":[1]})", 400, "terminals"},
        {"PUT", "/api/v1/schedules/night", R"({"text":"Mon-Fri 19:00-07:60"})", 400, "text"},
        {"PUT", "/api/v1/schedules/night", "[]", 400, "body"},
        {"GET", "/api/v1/events?limit=5000", "", 400, "limit"},
        {"GET", "/api/v1/events?kind=swipe", "", 400, "kind"},
        {"GET", "/api/v1/events?since=today", "", 400, "since"},
        {"GET", "/api/v1/events?page=2", "", 400, "page"},
        {"GET", "/api/v1/cards?limit=0", "", 400, "limit"},
        {"POST", "/api/v1/lists/push", R"({"terminal":"00FF"})", 404, "terminal"},
    };
    for (const auto& c : cases) {
        const auto [status, body] =
            Do(kAdmin, c.method, c.path, c.body,
               c.path.find("import") != std::string::npos ? "text/csv" : "application/json");
        const std::string what = std::string(c.method) + " " + c.path.substr(0, 60);
        EXPECT_EQ(status, c.status) << what << " " << body.dump();
        if (*c.field) {
            ASSERT_TRUE(body.is_object()) << what;
            EXPECT_EQ(body.value("field", ""), c.field) << what << " " << body.dump();
        }
    }
    // Nothing of any of them went in.
    const auto cards = Do(kRead, "GET", "/api/v1/cards").second["cards"];
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_EQ(cards[0]["card"], "1A2B3C4D");
    EXPECT_EQ(Do(kRead, "GET", "/api/v1/groups").second["groups"].size(), 1u);
    EXPECT_EQ(Do(kRead, "GET", "/api/v1/schedules").second["schedules"].size(), 1u);
    // The good import goes in whole.
    EXPECT_EQ(Do(kAdmin, "POST", "/api/v1/cards/import",
                 "card,group\n0000000E,staff\n0000000F,staff,2025-01-01,2099-12-31\n", "text/csv")
                  .first,
              200);
    EXPECT_EQ(Cards(), 3u);
    // The service still answers.
    EXPECT_EQ(Do(nullptr, "GET", "/api/v1/health").first, 200);
}

// A card added and blocked through the API decides the next call at once.
TEST_F(VelkdApi, CardsChangedThroughTheApiDecideTheNextCall) {
    StartTerminal();
    Start();
    SetUpCards();
    ASSERT_TRUE(Online());
    EXPECT_EQ(Call(listen_, 1, 1, 0x1A2B3C4D), 0x00);
    ASSERT_EQ(Do(kAdmin, "POST", "/api/v1/cards/1a2b3c4d/block").first, 200);
    EXPECT_EQ(Call(listen_, 1, 2, 0x1A2B3C4D), 0x01);
    ASSERT_EQ(Do(kAdmin, "POST", "/api/v1/cards/1A2B3C4D/unblock").first, 200);
    EXPECT_EQ(Call(listen_, 1, 3, 0x1A2B3C4D), 0x00);
    const auto [status, page] = Do(kRead, "GET", "/api/v1/events?kind=call&card=1A2B3C4D");
    ASSERT_EQ(status, 200);
    std::string decisions;
    for (const json& e : page["events"])
        decisions += e["decision"].get<std::string>() + " ";
    EXPECT_EQ(decisions, "allow deny allow ");
    auto c = Client(kRead);
    const auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("velkd_decisions_total{outcome=\"allow\"} 2\n"), std::string::npos)
        << metrics->body;
    EXPECT_NE(metrics->body.find("velkd_decision_seconds_count 3\n"), std::string::npos);
}

// Pages by cursor in both orders, and the live stream: from an event id
// (Last-Event-ID) it sends what came after, then each new event as stored.
TEST_F(VelkdApi, EventPagesAndStreamTakenUpFromAnId) {
    Start();
    for (uint32_t i = 1; i <= 7; ++i)
        ASSERT_EQ(Call(listen_, 1, i, 0x0BADCAFE), 0x01);
    std::vector<int64_t> up, down;
    for (std::string next = "0"; next != "null";) {
        const auto [status, page] =
            Do(kRead, "GET", "/api/v1/events?kind=call&limit=3&after=" + next);
        ASSERT_EQ(status, 200);
        for (const json& e : page["events"])
            up.push_back(e["id"]);
        next = page["next"].dump();
    }
    for (std::string next = "";;) {
        const auto [status, page] = Do(kRead, "GET",
                                       "/api/v1/events?kind=call&order=desc&limit=3" +
                                           (next.empty() ? "" : "&before=" + next));
        ASSERT_EQ(status, 200);
        for (const json& e : page["events"])
            down.push_back(e["id"]);
        if (page["next"].is_null()) break;
        next = page["next"].dump();
    }
    ASSERT_EQ(up.size(), 7u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_EQ(std::vector<int64_t>(down.rbegin(), down.rend()), up);

    // The stream from the fourth call on, then a call made while it runs.
    std::string received;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", http_);
        c.set_bearer_token_auth(kRead);
        c.set_read_timeout(10, 0);
        c.Get("/api/v1/events/stream?kind=call", {{"Last-Event-ID", std::to_string(up[2])}},
              [&](const char* data, size_t n) {
                  received.append(data, n);
                  return Count(received, "data: ") < 5;
              });
        done = true;
    });
    for (int i = 0; i < 500 && Count(received, "data: ") < 4; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Call(listen_, 1, 8, 0x0BADCAFE), 0x01);
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(10ms);
    reader.join();
    std::vector<int64_t> ids;
    for (size_t at = received.find("id: "); at != std::string::npos;
         at = received.find("id: ", at + 1))
        ids.push_back(std::stoll(received.substr(at + 4)));
    ASSERT_EQ(ids.size(), 5u) << received;
    EXPECT_EQ(std::vector<int64_t>(ids.begin(), ids.begin() + 4),
              std::vector<int64_t>(up.begin() + 3, up.end()));
    EXPECT_GT(ids[4], up.back());
    EXPECT_NE(received.find("\"card\":\"0BADCAFE\""), std::string::npos);
}

TEST_F(VelkdApi, TokensFileOthersMayReadRefusedAtStart) {
    chmod((dir_ + "/tokens").c_str(), 0644);
    Child c({VELKD_PATH, "--config", dir_ + "/v.conf"}, Log());
    EXPECT_EQ(c.Wait(), 1);
    EXPECT_NE(Slurp(Log()).find("chmod 600"), std::string::npos) << Slurp(Log());
    EXPECT_EQ(Slurp(Log()).find("t0ken"), std::string::npos);
}

// A second service (another store) on the same HTTP port is refused, not
// let in beside the first to take some of its requests.
TEST_F(VelkdApi, SecondServiceOnTheSamePortRefused) {
    Start();
    std::ofstream(dir_ + "/w.conf")
        << "store = sqlite:w.db\nlisten = 0\nhttp_listen = 127.0.0.1:" << http_ << "\n";
    Child second({VELKD_PATH, "--config", dir_ + "/w.conf"}, dir_ + "/second.log");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(Slurp(dir_ + "/second.log").find("http_listen: cannot listen"), std::string::npos)
        << Slurp(dir_ + "/second.log");
}

// A real mosquitto on a free loopback port, its sessions kept across a
// restart (so the test's subscriber misses nothing while the broker is down).
class Broker {
  public:
    Broker(const std::string& dir, int port) : dir_(dir), port_(port) {
        std::ofstream(dir_ + "/mosquitto.conf")
            << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
            << "persistence true\npersistence_location " << dir_ << "/\n"
            << "user root\n"; // as root it would switch to its own user, and not reach dir
        Start();
    }
    void Start() {
        child_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"},
            dir_ + "/mosquitto.log");
        for (int i = 0; i < 500 && !Listening(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    void Stop() {
        child_->Signal(SIGTERM);
        child_->Wait();
        child_.reset();
    }
    bool Listening() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

  private:
    std::string dir_;
    int port_;
    std::unique_ptr<Child> child_;
};

// What a subscriber to velk/# at QoS 1 receives: (topic, event id) in order.
class Subscriber {
  public:
    explicit Subscriber(int port) {
        m_ = mosquitto_new("velkd-test-subscriber", false, this);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "velk/#", 1);
        });
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                const json e = json::parse(std::string(static_cast<const char*>(msg->payload),
                                                       static_cast<size_t>(msg->payloadlen)),
                                           nullptr, false);
                std::lock_guard lock(s->mu_);
                s->got_.emplace_back(msg->topic, e.is_object() ? e.value("id", int64_t{-1}) : -1);
            });
        mosquitto_connect(m_, "127.0.0.1", port, 5);
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    std::vector<std::pair<std::string, int64_t>> Got() {
        std::lock_guard lock(mu_);
        return got_;
    }

  private:
    mosquitto* m_;
    std::mutex mu_;
    std::vector<std::pair<std::string, int64_t>> got_;
};

// Every event published once at QoS 1 to velk/<terminal>/<kind>, with its
// id; a broker that is down and comes back loses nothing, and each
// terminal's events arrive in order.
TEST_F(VelkdApi, EventsToMqttThroughABrokerRestart) {
    mosquitto_lib_init();
    const int mqtt = FreePort();
    Broker broker(dir_, mqtt);
    ASSERT_TRUE(broker.Listening()) << Slurp(dir_ + "/mosquitto.log");
    auto subscriber = std::make_unique<Subscriber>(mqtt);
    StartTerminal();
    std::ofstream(dir_ + "/v.conf", std::ios::app)
        << "mqtt_url = mqtt://127.0.0.1:" << mqtt << "\n";
    Start();
    SetUpCards();
    ASSERT_TRUE(Online());
    const auto stored = [&] {
        std::vector<std::pair<std::string, int64_t>> all;
        for (std::string next = "0"; next != "null";) {
            const auto page = Do(kRead, "GET", "/api/v1/events?limit=1000&after=" + next).second;
            for (const json& e : page["events"])
                all.emplace_back("velk/" +
                                     (e["terminal"] == "" ? std::string("unknown")
                                                          : e["terminal"].get<std::string>()) +
                                     "/" + e["kind"].get<std::string>(),
                                 e["id"].get<int64_t>());
            next = page["next"].dump();
        }
        return all;
    };
    // What the subscriber has once it has every stored event (the poll may
    // add some meanwhile). QoS 1 is at least once on the broker's side too:
    // a message in flight to the subscriber when the broker stops may come
    // again, with its own id; the first of each is what counts.
    const auto received = [&] {
        std::vector<std::pair<std::string, int64_t>> first;
        std::set<std::pair<std::string, int64_t>> seen;
        for (const auto& m : subscriber->Got())
            if (seen.insert(m).second) first.push_back(m);
        return first;
    };
    const auto delivered = [&] {
        auto want = stored();
        for (int i = 0; i < 1000 && received() != want; ++i) {
            std::this_thread::sleep_for(10ms);
            if (received().size() >= want.size()) want = stored();
        }
        return std::make_pair(received(), want);
    };
    for (uint32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(Call(listen_, 1, i, 0x1A2B3C4D), 0x00);
    EXPECT_EQ(Call(listen_, 9, 6, 0x1A2B3C4D), 0x01); // no such terminal
    const auto [before, storedBefore] = delivered();
    EXPECT_EQ(before, storedBefore);

    // Once every acknowledgement has come back (an event whose
    // acknowledgement a stop cuts off goes again: QoS 1 is at least once).
    const auto outbox = [&] {
        const std::string m = Client(kRead).Get("/metrics")->body;
        const size_t at = m.find("\nvelkd_mqtt_outbox ");
        return at == std::string::npos ? -1 : std::stol(m.substr(at + 19));
    };
    for (int i = 0; i < 500 && outbox() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(outbox(), 0);
    broker.Stop();
    for (uint32_t i = 7; i <= 11; ++i)
        EXPECT_EQ(Call(listen_, 1, i, 0x1A2B3C4D), 0x00); // calls go on without the broker
    EXPECT_GE(outbox(), 5); // kept in the store while the broker is away
    broker.Start();
    const auto [got, want] = delivered();
    EXPECT_EQ(got, want) << Slurp(Log());
    std::map<std::string, int64_t> last; // per topic, ids only grow
    for (const auto& [topic, id] : got) {
        EXPECT_GT(id, last[topic]) << topic;
        last[topic] = id;
    }
    EXPECT_NE(last.count("velk/unknown/call"), 0u);
    EXPECT_NE(Slurp(Log()).find("mqtt: connected to"), std::string::npos);
    subscriber.reset();
    velkd_.reset();
    mosquitto_lib_cleanup();
}

} // namespace
} // namespace velkd
