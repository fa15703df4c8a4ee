/*
 * Serves the HTTP API with cpp-httplib. Start loads the bearer tokens, builds a plain or TLS
 * server, registers one handler per entry in kRoutes, binds, and listens on its own thread. Serve
 * checks the token's role, caps JSON bodies, then answers each route from the store, the site's
 * card snapshot and the hooks. Changes to cards, groups or schedules call hooks_.cardsChanged.
 * Stream sends events as server-sent events, from the store until caught up and then from the
 * EventFeed. Stop sets stopping_ so stream providers end, then stops the server and joins.
 */
#include "http_api.h"

#include "api_json.h"
#include "cards_csv.h"
#include "log.h"
#include "routes.h"
#include "site_clock.h"
#include "snapshot.h"
#include "text.h"
#include "web_assets.h"

#include <chrono>
#include <httplib.h>
#include <set>

namespace velkd {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// 8 << 20 is 8 MiB.
constexpr size_t kMaxBody = 8 << 20; // a cards import (some 400,000 cards); JSON ones are smaller
constexpr int kStreamBatch = 500;    // events a stream writes at once
constexpr auto kStreamWait = std::chrono::milliseconds(500);
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// Each open stream holds a pool thread, so the pool is this many plus http_streams: with 4 streams
// allowed, 12 threads.
constexpr int kWorkersBesideStreams = 8; // threads for requests that are not streams

std::string Dump(const json& j) {
    // The replace handler swaps invalid UTF-8 for a replacement character instead of letting dump
    // throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Send(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(Dump(body) + "\n", "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& field, const std::string& why) {
    res.status = status;
    res.set_content(ErrorBody(field, why) + "\n", "application/json");
}

// The site's local date, in the form Listed and DesiredList take.
int Today() {
    return SiteTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())).date;
}

// Whether the event passes the stream's filters.
bool Passes(const EventQuery& q, const Event& e) {
    // An empty filter field matches every event.
    return (q.terminal.empty() || q.terminal == e.terminal) && (q.kind.empty() || q.kind == e.kind);
}

std::string SseEvent(const Event& e) {
    // The id line lets a reconnecting client send it back as Last-Event-ID, and the blank line
    // ends the event.
    return "id: " + std::to_string(e.id) + "\ndata: " + Dump(ToJson(e)) + "\n\n";
}

} // namespace

struct HttpApi::Request {
    const httplib::Request& req;
    httplib::Response& res;
    // 0 means no token was found, and Who then adds nothing to the log line.
    size_t tokenLine = 0; // the token's line in the tokens file, for the log
    std::string Who() const {
        return tokenLine ? " (token on line " + std::to_string(tokenLine) + ")" : "";
    }
};

HttpApi::HttpApi(Site& site, Store& store, EventWriter& writer, EventFeed& feed, Metrics& metrics,
                 Hooks hooks)
    : site_(site), store_(store), writer_(writer), feed_(feed), metrics_(metrics),
      hooks_(std::move(hooks)) {}

HttpApi::~HttpApi() {
    Stop();
}

bool HttpApi::Start(const Config& c, std::string& error) {
    if (!c.tokens.empty() && !LoadTokens(c.tokens, tokens_, error)) return false;
    if (c.tokens.empty())
        LogLine("http: no tokens file given: every route but the page and health refused");
    if (!c.tlsCert.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(c.tlsCert.c_str(), c.tlsKey.c_str());
        if (!tls->is_valid()) {
            error = "tls_cert, tls_key: the certificate or its key cannot be used";
            return false;
        }
        server_ = std::move(tls);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    maxStreams_ = c.httpStreams;
    const size_t workers = static_cast<size_t>(kWorkersBesideStreams + maxStreams_);
    server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server_->set_payload_max_length(kMaxBody);
    // Reuse of the address only: the library's default lets a second process
    // listen on the same port beside this one (SO_REUSEPORT).
    server_->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_keep_alive_timeout(1); // a stop waits for idle connections this long
    server_->set_read_timeout(10);
    server_->set_write_timeout(10);
    // A JSON body is filled in only when the handler set none, so an unknown path gets a 404 with
    // "no such route".
    server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Refuse(res, res.status, "",
                   res.status == 413   ? "request body too large"
                   : res.status == 404 ? "no such route"
                                       : "HTTP status " + std::to_string(res.status));
    });
    for (const Route& route : kRoutes) {
        const std::string pattern = RoutePattern(route.path);
        auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
            Request r{req, res};
            Serve(route, r);
        };
        const std::string method = route.method;
        // Any method other than GET or POST is registered as PUT.
        if (method == "GET")
            server_->Get(pattern, handler);
        else if (method == "POST")
            server_->Post(pattern, handler);
        else
            server_->Put(pattern, handler);
    }
    // Binding here, before the thread, makes a bad address fail Start at once. The thread only
    // runs the accept loop.
    if (!server_->bind_to_port(c.httpHost, c.httpPort)) {
        error = "http_listen: cannot listen on " + c.httpHost + ":" + std::to_string(c.httpPort);
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    LogLine(std::string("http: listening on ") + (c.tlsCert.empty() ? "http://" : "https://") +
            (c.httpHost.find(':') != std::string::npos ? "[" + c.httpHost + "]" : c.httpHost) +
            ":" + std::to_string(c.httpPort) + ", " + std::to_string(tokens_.Size()) + " tokens");
    return true;
}

void HttpApi::Stop() {
    if (!server_) return;
    // Set before the server stops, so each stream provider returns false on its next call and its
    // connection can close.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void HttpApi::Serve(const Route& route, Request& r) {
    auto& res = r.res;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Routes open to anyone skip the token check.
    if (route.role != Role::Anyone) {
        const std::string header = r.req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        Role role = Role::Anyone;
        // The header must start with exactly "Bearer ", and the rest is the token. Find also
        // records the token's line for the log.
        if (header.compare(0, prefix.size(), prefix) == 0)
            role = tokens_.Find(std::string_view(header).substr(prefix.size()), r.tokenLine);
        if (role == Role::Anyone) {
            res.set_header("WWW-Authenticate", "Bearer");
            Refuse(res, 401, "", "a valid bearer token is needed");
            return;
        }
        // A read-only token on an Admin route gets 403, while a missing or unknown token gets 401.
        if (route.role == Role::Admin && role != Role::Admin) {
            Refuse(res, 403, "", "this token may only read");
            return;
        }
    }
    // Only these four routes take JSON bodies, capped at kMaxJsonBody. The CSV import is bounded
    // only by kMaxBody.
    const bool jsonBody = route.id == RouteId::AddCard || route.id == RouteId::PutGroup ||
                          route.id == RouteId::PutSchedule || route.id == RouteId::PushLists;
    if (jsonBody && r.req.body.size() > kMaxJsonBody) {
        Refuse(res, 413, "body", "larger than 64 KiB");
        return;
    }
    std::string error;
    FieldError bad;
    // Counts the failure, logs it and answers 500. It returns void, so the cases can write return
    // storeFailed().
    const auto storeFailed = [&] {
        metrics_.StoreError();
        LogLine("http: store: " + error);
        Refuse(res, 500, "", "the store failed: " + error);
    };
    // Tells the hook that cards, groups or schedules changed, and logs what changed with the
    // token's line.
    const auto changed = [&](const std::string& what) {
        if (hooks_.cardsChanged) hooks_.cardsChanged();
        LogLine("http: " + what + r.Who());
    };
    const auto params = Params(r.req.params.begin(), r.req.params.end());

    switch (route.id) {
    case RouteId::Page:
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'self'; style-src 'self'; "
                       "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_content(std::string(WebPage()), "text/html; charset=utf-8");
        return;
    case RouteId::PageScript:
        res.set_content(std::string(WebScript()), "text/javascript; charset=utf-8");
        return;
    case RouteId::PageStyle:
        res.set_content(std::string(WebStyle()), "text/css; charset=utf-8");
        return;
    case RouteId::Health: {
        int64_t last = 0;
        const bool reads = store_.LastEventId(last, error);
        const bool writes = writer_.Writable();
        // Ready is always true. The status is 200 only when the store reads and the writer is
        // writable, else 503.
        Send(res, reads && writes ? 200 : 503,
             {{"ready", true},
              {"store", reads && writes},
              {"store_reads", reads},
              {"store_writes", writes}});
        return;
    }
    case RouteId::Metrics: {
        Metrics::Gauges g;
        std::vector<TerminalState> rows;
        g.storeUp = store_.ReadTerminals(rows, error);
        for (const TerminalState& t : rows)
            (t.online == 1 ? g.online : g.offline)++;
        g.held = writer_.Held();
        // The outbox size is asked only when there is an MQTT hook, and a failure there reports
        // the store as down.
        if (hooks_.mqtt && !store_.OutboxSize(g.outbox, error)) g.storeUp = false;
        res.set_content(metrics_.Text(g), "text/plain; version=0.0.4; charset=utf-8");
        return;
    }
    case RouteId::Terminals:
    case RouteId::Lists: {
        std::vector<TerminalState> rows;
        if (!store_.ReadTerminals(rows, error)) return storeFailed();
        const auto snapshot = site_.Cards();
        const int date = Today();
        json list = json::array();
        size_t drift = 0;
        for (const TerminalState& t : rows) {
            // In step means the same version and count as the wanted list. With wanted version 7
            // and 120 cards, a terminal at 7 with 119 cards drifts.
            const TerminalList want = DesiredList(*snapshot, t.serial, date);
            const bool inStep = t.listVersion == static_cast<int64_t>(want.version) &&
                                t.listCount == static_cast<int64_t>(want.cards.size());
            drift += inStep ? 0 : 1;
            json o = {{"serial", t.serial}, {"list_in_step", inStep}};
            if (route.id == RouteId::Lists) {
                o["list_version"] = t.listVersion;
                o["list_count"] = t.listCount;
                o["wanted_version"] = want.version;
                o["wanted_count"] = want.cards.size();
                // The Lists route shows only the drifting terminals. not_in_step counts the same
                // ones on both routes.
                if (inStep) continue; // drift: the terminals not in step
            } else {
                std::vector<Event> last;
                EventQuery q;
                q.terminal = t.serial;
                q.newestFirst = true;
                q.limit = 1;
                // One query per terminal for its newest event.
                if (!store_.QueryEvents(q, last, error)) return storeFailed();
                o["place"] = t.place;
                o["state"] = t.online == 1 ? "online" : "offline";
                o["last_seen"] = t.lastSeen;
                o["list_version"] = t.listVersion;
                o["list_count"] = t.listCount;
                o["last_event"] = last.empty() ? json(nullptr) : ToJson(last[0]);
            }
            list.push_back(std::move(o));
        }
        Send(res, 200, {{"terminals", list}, {"not_in_step", drift}});
        return;
    }
    case RouteId::Cards: {
        CardQuery q;
        std::vector<CardRow> rows;
        if (!ParseCardQuery(params, q, bad)) return Refuse(res, 400, bad.field, bad.why);
        if (!store_.QueryCards(q, rows, error)) return storeFailed();
        json list = json::array();
        for (const CardRow& c : rows)
            list.push_back(ToJson(c));
        // A full page may have more after it, so next carries its last card. A short page gives
        // null.
        const bool more = static_cast<int>(rows.size()) == q.limit;
        Send(res, 200, {{"cards", list}, {"next", more ? json(rows.back().card) : json(nullptr)}});
        return;
    }
    case RouteId::AddCard: {
        CardRow c;
        std::vector<GroupRow> groups;
        if (!ParseCardBody(r.req.body, c, bad)) return Refuse(res, 400, bad.field, bad.why);
        if (!store_.ReadGroups(groups, error)) return storeFailed();
        bool known = false;
        // The card's group must already exist, matched by name.
        for (const GroupRow& g : groups)
            known = known || g.name == c.group;
        if (!known) return Refuse(res, 400, "group", "no group " + c.group);
        if (!store_.PutCards({c}, error)) return storeFailed();
        changed("card " + c.card + " put");
        Send(res, 201, ToJson(c));
        return;
    }
    case RouteId::ImportCards: {
        std::vector<CardRow> rows;
        std::vector<GroupRow> groups;
        if (!ParseCardsCsv(r.req.body, rows, error)) {
            // "line N: FIELD: why"
            const size_t a = error.find(": "), b = error.find(": ", a + 2);
            const std::string field =
                b == std::string::npos ? "body" : error.substr(a + 2, b - a - 2);
            Send(res, 400, {{"error", "nothing imported: " + error}, {"field", field}});
            return;
        }
        if (!store_.ReadGroups(groups, error)) return storeFailed();
        std::set<std::string> names;
        for (const GroupRow& g : groups)
            names.insert(g.name);
        // Every row is checked before PutCards, so one unknown group refuses the whole import.
        for (const CardRow& c : rows)
            if (!names.count(c.group))
                return Refuse(res, 400, "group",
                              "nothing imported: card " + c.card + ": no group " + c.group);
        if (!store_.PutCards(rows, error)) return storeFailed();
        changed(std::to_string(rows.size()) + " cards imported");
        Send(res, 200, {{"imported", rows.size()}});
        return;
    }
    case RouteId::BlockCard:
    case RouteId::UnblockCard: {
        std::string card;
        bool found = false;
        const bool block = route.id == RouteId::BlockCard;
        // The first capture of the route pattern is the card from the path.
        if (!ParseCard(r.req.matches[1].str(), card))
            return Refuse(res, 400, "card", "takes 8 hex digits");
        // found false means no such card, which gives 404 rather than 500.
        if (!store_.SetBlocked(card, block, found, error)) return storeFailed();
        if (!found) return Refuse(res, 404, "card", "no card " + card);
        changed("card " + card + (block ? " blocked" : " unblocked"));
        Send(res, 200, {{"card", card}, {"blocked", block}});
        return;
    }
    case RouteId::Groups: {
        std::vector<GroupRow> rows;
        if (!store_.ReadGroups(rows, error)) return storeFailed();
        json list = json::array();
        for (const GroupRow& g : rows)
            list.push_back(ToJson(g));
        Send(res, 200, {{"groups", list}});
        return;
    }
    case RouteId::PutGroup: {
        std::string name;
        GroupRow g;
        std::vector<ScheduleRow> schedules;
        if (!ParseName(r.req.matches[1].str(), name))
            return Refuse(res, 400, "name", "1-64 characters, no control characters");
        if (!ParseGroupBody(r.req.body, name, g, bad)) return Refuse(res, 400, bad.field, bad.why);
        if (!store_.ReadSchedules(schedules, error)) return storeFailed();
        bool known = false;
        // The group's schedule must already exist.
        for (const ScheduleRow& s : schedules)
            known = known || s.name == g.schedule;
        if (!known) return Refuse(res, 400, "schedule", "no schedule " + g.schedule);
        if (!store_.PutGroup(g, error)) return storeFailed();
        changed("group " + name + " put");
        Send(res, 200, ToJson(g));
        return;
    }
    case RouteId::Schedules: {
        std::vector<ScheduleRow> rows;
        if (!store_.ReadSchedules(rows, error)) return storeFailed();
        json list = json::array();
        for (const ScheduleRow& s : rows)
            list.push_back(ToJson(s));
        Send(res, 200, {{"schedules", list}});
        return;
    }
    case RouteId::PutSchedule: {
        std::string name;
        ScheduleRow s;
        if (!ParseName(r.req.matches[1].str(), name))
            return Refuse(res, 400, "name", "1-64 characters, no control characters");
        if (!ParseScheduleBody(r.req.body, name, s, bad))
            return Refuse(res, 400, bad.field, bad.why);
        if (!store_.PutSchedule(s, error)) return storeFailed();
        changed("schedule " + name + " put");
        Send(res, 200, ToJson(s));
        return;
    }
    case RouteId::Events: {
        EventQuery q;
        std::vector<Event> rows;
        if (!ParseEventQuery(params, q, bad)) return Refuse(res, 400, bad.field, bad.why);
        if (!store_.QueryEvents(q, rows, error)) return storeFailed();
        json list = json::array();
        for (const Event& e : rows)
            list.push_back(ToJson(e));
        // As with cards, a full page gives next as its last id.
        const bool more = static_cast<int>(rows.size()) == q.limit;
        Send(res, 200, {{"events", list}, {"next", more ? json(rows.back().id) : json(nullptr)}});
        return;
    }
    case RouteId::EventStream:
        Stream(r);
        return;
    case RouteId::PushLists: {
        std::string serial;
        if (!ParsePushBody(r.req.body, serial, bad)) return Refuse(res, 400, bad.field, bad.why);
        // The hook returns how many terminals the push went to, and 0 without a hook. An empty
        // serial means every terminal and is answered 202 even when n is 0.
        const size_t n = hooks_.pushLists ? hooks_.pushLists(serial) : 0;
        if (!serial.empty() && n == 0)
            return Refuse(res, 404, "terminal", "no terminal " + serial + " is watched");
        LogLine("http: list push asked for " + (serial.empty() ? "every terminal" : serial) +
                r.Who());
        Send(res, 202, {{"terminals", n}});
        return;
    }
    }
}

// The events from the one after the client's last (Last-Event-ID, or the
// after parameter; else from now on), then each as it is stored. A stream
// behind the feed reads the store until it has caught up.
void HttpApi::Stream(Request& r) {
    EventQuery filter;
    FieldError bad;
    const auto params = Params(r.req.params.begin(), r.req.params.end());
    if (!ParseStreamQuery(params, filter, bad)) return Refuse(r.res, 400, bad.field, bad.why);
    // With neither after nor Last-Event-ID, the stream starts from the feed's newest event, so
    // only new events are sent.
    int64_t from = feed_.Newest();
    if (r.req.has_param("after")) from = filter.after;
    // Checked last, so Last-Event-ID wins over the after parameter.
    if (r.req.has_header("Last-Event-ID")) {
        int64_t id = 0;
        if (!ParseInt(r.req.get_header_value("Last-Event-ID"), 0, INT64_MAX, id))
            return Refuse(r.res, 400, "Last-Event-ID", "takes an event id");
        from = id;
    }
    // The count is raised first and lowered again when over: with 4 allowed, a fifth stream sees 5
    // and gets 503. The releaser lowers it when a stream ends.
    if (++streams_ > maxStreams_) {
        --streams_;
        return Refuse(r.res, 503, "", "too many streams (http_streams)");
    }
    struct State {
        int64_t cursor;
        bool behind = true; // read the store first: the feed may not hold them
        bool begun = false;
        Clock::time_point lastWrite = Clock::now();
    };
    // Shared, because the provider is copied into the response and called again and again; the
    // state must outlive each call.
    auto state = std::make_shared<State>(State{from});
    r.res.set_header("X-Accel-Buffering", "no");
    r.res.set_chunked_content_provider(
        "text/event-stream",
        [this, state, filter](size_t, httplib::DataSink& sink) {
            // The provider is called while it returns true, and false ends the stream.
            if (stopping_) return false;
            std::string out;
            if (!state->begun) {
                // retry asks the client to reconnect after 2000 ms, and the comment line opens the
                // stream.
                out = "retry: 2000\n: velkd events\n\n";
                state->begun = true;
            }
            std::vector<Event> events;
            if (state->behind) {
                EventQuery q = filter;
                const int64_t newest = feed_.Newest();
                q.after = state->cursor;
                // The store is read from the cursor up to the newest id the feed knew, so the
                // store and the feed meet without a gap.
                q.before = newest + 1;
                q.limit = kStreamBatch;
                std::string error;
                if (!store_.QueryEvents(q, events, error)) {
                    metrics_.StoreError();
                    return false;
                }
                // A short page means caught up. With cursor 100, newest 350 and a batch of 500,
                // 250 events come back, so the cursor moves to 350 and the feed serves the next
                // call. A full page keeps reading the store.
                if (static_cast<int>(events.size()) < kStreamBatch) {
                    state->behind = false;
                    state->cursor = newest;
                }
            } else {
                // The wait is at most kStreamWait, so the provider returns and rechecks stopping_
                // at least that often.
                switch (feed_.Read(state->cursor, kStreamBatch, kStreamWait, events)) {
                case EventFeed::Got::Closed:
                    return false;
                case EventFeed::Got::Behind:
                    // The next call reads the store from the cursor.
                    state->behind = true;
                    break;
                case EventFeed::Got::Nothing:
                case EventFeed::Got::Events:
                    break;
                }
            }
            for (const Event& e : events) {
                // The cursor also passes events the filter drops, so they are not read again.
                state->cursor = std::max(state->cursor, e.id);
                if (Passes(filter, e)) out += SseEvent(e);
            }
            // When nothing was sent for 15 s, a comment line keeps the connection alive. Clients
            // ignore SSE lines that start with a colon.
            if (out.empty() && Clock::now() - state->lastWrite >= kKeepAliveEvery)
                out = ": keep-alive\n\n";
            // Nothing to send: ask to be called again, unless stopping.
            if (out.empty()) return !stopping_;
            state->lastWrite = Clock::now();
            // A failed write, such as a client that has gone, ends the stream.
            return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams_; });
}

} // namespace velkd
