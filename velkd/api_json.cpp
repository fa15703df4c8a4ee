/*
 * Turns the HTTP API's query parameters and JSON bodies into the store's query and row types, and
 * renders rows and events back as JSON. Each parser resets its output or builds it aside. It
 * checks that only known names appear and stops at the first bad one, filling FieldError with the
 * field and the reason and returning false. ErrorBody turns such a pair into the JSON error body.
 * The nlohmann::json parser is called without exceptions, so bad JSON shows up as a discarded
 * value.
 */
#include "api_json.h"

#include "schedule.h"
#include "snapshot.h"
#include "text.h"

#include <set>

namespace velkd {

namespace {

using nlohmann::json;

// The accepted values of the kind parameter. The message in Kind lists the same names and has to
// be kept in step with them.
constexpr const char* kKinds[] = {"record", "call", "online", "offline", "list", "clock", "fault"};
constexpr size_t kMaxSearch = 64;
constexpr size_t kMaxTerminalsInGroup = 10000;

// Always returns false, so a caller can return Fail(...) directly.
bool Fail(FieldError& e, std::string field, std::string why) {
    e = {std::move(field), std::move(why)};
    return false;
}

// Every parameter known, each at most once.
bool OnlyKnown(const Params& p, std::initializer_list<const char*> known, FieldError& e) {
    // Params can hold a name more than once. A duplicate is reported at its first entry, before
    // Param's find could pick one of the copies.
    for (auto it = p.begin(); it != p.end(); ++it) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || it->first == k;
        if (!ok) return Fail(e, it->first, "no such parameter");
        if (p.count(it->first) > 1) return Fail(e, it->first, "given more than once");
    }
    return true;
}

const std::string* Param(const Params& p, const char* name) {
    const auto it = p.find(name);
    return it == p.end() ? nullptr : &it->second;
}

bool Number(const Params& p, const char* name, int64_t low, int64_t high, int64_t& out,
            FieldError& e) {
    const std::string* v = Param(p, name);
    // An absent parameter succeeds and leaves out untouched, so the caller's default stands (for
    // example, limit stays 100).
    if (v == nullptr) return true;
    if (!ParseInt(*v, low, high, out))
        return Fail(e, name,
                    "takes a whole number " + std::to_string(low) + "-" + std::to_string(high));
    return true;
}

// YYYY-MM-DD, then optionally THH:MM, :SS, .fff and Z: compared with the
// events' host time (UTC) as text.
bool PlausibleTime(std::string_view t) {
    const std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd";
    size_t n = t.size();
    // A trailing Z is stripped first, and then the remaining length picks the form. For example, a
    // 20-character value ending in Z gives n = 19 and is checked as date, T, hours, minutes and
    // seconds.
    if (n > 0 && t[n - 1] == 'Z') --n;
    if (n != 10 && n != 16 && n != 19 && n != 23) return false;
    // The condition n < t.size() means a Z was stripped.
    if (n < t.size() && n == 10) return false; // a date alone takes no Z
    for (size_t i = 0; i < n; ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (shape[i] == 'd' ? !digit : t[i] != shape[i]) return false;
    }
    int date = 0;
    // Only the date part is checked beyond its shape; ParseDate must accept it as a date.
    return ParseDate(t.substr(0, 10), date);
}

bool Kind(const Params& p, std::string& out, FieldError& e) {
    const std::string* v = Param(p, "kind");
    if (v == nullptr) return true;
    for (const char* k : kKinds)
        if (*v == k) {
            out = *v;
            return true;
        }
    return Fail(e, "kind", "takes record, call, online, offline, list, clock or fault");
}

bool Terminal(const Params& p, std::string& out, FieldError& e) {
    const std::string* v = Param(p, "terminal");
    if (v != nullptr && !ParseSerial(*v, out))
        return Fail(e, "terminal", "takes a serial number in hex");
    return true;
}

// The body as a JSON object with only the fields named.
bool Object(std::string_view body, std::initializer_list<const char*> known, json& out,
            FieldError& e) {
    if (body.size() > kMaxJsonBody) return Fail(e, "body", "larger than 64 KiB");
    out = json::parse(body, nullptr, false);
    if (out.is_discarded()) return Fail(e, "body", "not JSON");
    if (!out.is_object()) return Fail(e, "body", "not a JSON object");
    for (const auto& [key, value] : out.items()) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || key == k;
        if (!ok) return Fail(e, key, "no such field");
    }
    return true;
}

bool Text(const json& o, const char* name, bool required, std::string& out, FieldError& e) {
    const auto it = o.find(name);
    // An absent field succeeds unless it is required; otherwise Fail records "missing" and returns
    // false.
    if (it == o.end()) return !required || Fail(e, name, "missing");
    if (!it->is_string()) return Fail(e, name, "takes a string");
    out = it->get<std::string>();
    return true;
}

bool Date(const json& o, const char* name, std::string& out, FieldError& e) {
    int date = 0;
    // ParseDate runs whether or not the field was present, so for an absent field it checks
    // whatever out already held.
    if (!Text(o, name, false, out, e)) return false;
    if (!ParseDate(out, date)) return Fail(e, name, "takes a date YYYY-MM-DD or \"\"");
    return true;
}

} // namespace

bool ParseName(std::string_view text, std::string& out) {
    // Accepts 1 to 64 bytes with no control characters (below 0x20, or 0x7f). Bytes above 0x7f
    // pass, so a UTF-8 name is limited by its byte count.
    if (text.empty() || text.size() > 64) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    out = std::string(text);
    return true;
}

bool ParseSerial(std::string_view text, std::string& out) {
    std::vector<uint8_t> bytes;
    if (text.empty() || text.size() > 32 || !ParseHex(text, bytes)) return false;
    // Re-rendering the parsed bytes with ToHex means two spellings of the same serial become the
    // same text. On failure, out is left untouched.
    out = ToHex(bytes.data(), bytes.size());
    return true;
}

bool ParseEventQuery(const Params& p, EventQuery& q, FieldError& e) {
    q = EventQuery{};
    if (!OnlyKnown(
            p, {"terminal", "card", "kind", "since", "until", "after", "before", "order", "limit"},
            e))
        return false;
    if (!Terminal(p, q.terminal, e) || !Kind(p, q.kind, e)) return false;
    if (const std::string* v = Param(p, "card"); v && !ParseCard(*v, q.card))
        return Fail(e, "card", "takes 8 hex digits");
    for (const char* name : {"since", "until"}) {
        const std::string* v = Param(p, name);
        if (v == nullptr) continue;
        if (!PlausibleTime(*v))
            return Fail(e, name, "takes a UTC time YYYY-MM-DD[THH:MM[:SS[.fff]]Z]");
        (name[0] == 's' ? q.since : q.until) = *v;
    }
    int64_t limit = 100;
    // A cursor given as after may be 0, but before must be at least 1. The page size runs from 1
    // to kMaxPage and defaults to 100.
    if (!Number(p, "after", 0, INT64_MAX, q.after, e) ||
        !Number(p, "before", 1, INT64_MAX, q.before, e) ||
        !Number(p, "limit", 1, kMaxPage, limit, e))
        return false;
    q.limit = static_cast<int>(limit);
    if (const std::string* v = Param(p, "order")) {
        if (*v != "asc" && *v != "desc") return Fail(e, "order", "takes asc or desc");
        q.newestFirst = *v == "desc";
    }
    return true;
}

bool ParseCardQuery(const Params& p, CardQuery& q, FieldError& e) {
    q = CardQuery{};
    if (!OnlyKnown(p, {"q", "after", "limit"}, e)) return false;
    if (const std::string* v = Param(p, "q")) {
        if (v->size() > kMaxSearch) return Fail(e, "q", "at most 64 characters");
        q.search = *v;
    }
    // The after parameter is a card cursor, so it is parsed and normalised like a card.
    if (const std::string* v = Param(p, "after"); v && !ParseCard(*v, q.after))
        return Fail(e, "after", "takes a card, 8 hex digits");
    int64_t limit = 100;
    if (!Number(p, "limit", 1, kMaxPage, limit, e)) return false;
    q.limit = static_cast<int>(limit);
    return true;
}

bool ParseStreamQuery(const Params& p, EventQuery& q, FieldError& e) {
    q = EventQuery{};
    // A stream takes no limit, order or time range, only a start id and filters.
    if (!OnlyKnown(p, {"after", "terminal", "kind"}, e)) return false;
    return Terminal(p, q.terminal, e) && Kind(p, q.kind, e) &&
           Number(p, "after", 0, INT64_MAX, q.after, e);
}

bool ParseCardBody(std::string_view body, CardRow& out, FieldError& e) {
    json o;
    if (!Object(body, {"card", "group", "valid_from", "valid_to", "blocked"}, o, e)) return false;
    CardRow c;
    std::string card;
    if (!Text(o, "card", true, card, e)) return false;
    if (!ParseCard(card, c.card)) return Fail(e, "card", "takes 8 hex digits");
    if (!Text(o, "group", true, c.group, e)) return false;
    if (!ParseName(c.group, c.group)) return Fail(e, "group", "takes a group's name");
    if (!Date(o, "valid_from", c.validFrom, e) || !Date(o, "valid_to", c.validTo, e)) return false;
    if (const auto it = o.find("blocked"); it != o.end()) {
        if (!it->is_boolean()) return Fail(e, "blocked", "takes true or false");
        c.blocked = it->get<bool>();
    }
    // The row is built aside and moved out only when every field passed, so out is unchanged after
    // a failure.
    out = std::move(c);
    return true;
}

bool ParseGroupBody(std::string_view body, const std::string& name, GroupRow& out, FieldError& e) {
    json o;
    if (!Object(body, {"schedule", "terminals"}, o, e)) return false;
    GroupRow g;
    // The name comes from the caller, not from the body; the body may give only the schedule and
    // the terminals.
    g.name = name;
    if (!Text(o, "schedule", true, g.schedule, e)) return false;
    if (!ParseName(g.schedule, g.schedule)) return Fail(e, "schedule", "takes a schedule's name");
    if (const auto it = o.find("terminals"); it != o.end()) {
        // The count cap is checked before any serial is parsed.
        if (!it->is_array() || it->size() > kMaxTerminalsInGroup)
            return Fail(e, "terminals", "takes a list of serial numbers");
        std::set<std::string> seen;
        for (const json& t : *it) {
            std::string serial;
            if (!t.is_string() || !ParseSerial(t.get<std::string>(), serial))
                return Fail(e, "terminals", "takes a list of serial numbers in hex");
            // Duplicate serials, compared after normalising, are dropped; the first occurrence
            // keeps its place.
            if (seen.insert(serial).second) g.terminals.push_back(serial);
        }
    }
    out = std::move(g);
    return true;
}

bool ParseScheduleBody(std::string_view body, const std::string& name, ScheduleRow& out,
                       FieldError& e) {
    json o;
    if (!Object(body, {"text"}, o, e)) return false;
    ScheduleRow s{name, ""};
    if (!Text(o, "text", true, s.text, e)) return false;
    Schedule parsed;
    std::string why;
    // The text is parsed only to reject bad schedules. The stored row keeps the text exactly as
    // sent.
    if (!ParseSchedule(s.text, parsed, why)) return Fail(e, "text", why);
    out = std::move(s);
    return true;
}

bool ParsePushBody(std::string_view body, std::string& terminal, FieldError& e) {
    terminal.clear();
    // An empty or blank body succeeds with terminal cleared, and so does "terminal": "".
    if (Trim(body).empty()) return true;
    json o;
    if (!Object(body, {"terminal"}, o, e)) return false;
    std::string t;
    if (!Text(o, "terminal", false, t, e)) return false;
    if (!t.empty() && !ParseSerial(t, terminal))
        return Fail(e, "terminal", "takes a serial number in hex");
    return true;
}

nlohmann::json ToJson(const Event& e) {
    return {{"id", e.id},
            {"kind", e.kind},
            {"terminal", e.terminal},
            {"card", e.card},
            {"terminal_time", e.terminalTime},
            {"host_time", e.hostTime},
            {"decision", e.decision},
            {"reason", e.reason},
            {"data", e.data}};
}

nlohmann::json ToJson(const CardRow& c) {
    return {{"card", c.card},
            {"group", c.group},
            {"valid_from", c.validFrom},
            {"valid_to", c.validTo},
            {"blocked", c.blocked}};
}

nlohmann::json ToJson(const GroupRow& g) {
    return {{"name", g.name}, {"schedule", g.schedule}, {"terminals", g.terminals}};
}

nlohmann::json ToJson(const ScheduleRow& s) {
    return {{"name", s.name}, {"text", s.text}};
}

std::string ErrorBody(const std::string& field, const std::string& why) {
    json o = {{"error", field.empty() ? why : field + ": " + why}};
    if (!field.empty()) o["field"] = field;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing,
    // which matters because the field name can come from a client's parameter or key. The field
    // key is added only when a field is named.
    return o.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace velkd
