// velkd's HTTP routes, in one table: the server serves exactly these (a
// handler for each id, the compiler checks the switch), and the test of
// docs/velkd-openapi.json compares the document with this table. Paths name
// their parts in braces ("/api/v1/cards/{card}/block"). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkd {

// Who may use a route: anyone, a token of either role, an admin token.
enum class Role { Anyone, Read, Admin };

enum class RouteId {
    Page,
    PageScript,
    PageStyle,
    Health,
    Metrics,
    Terminals,
    Cards,
    AddCard,
    ImportCards,
    BlockCard,
    UnblockCard,
    Groups,
    PutGroup,
    Schedules,
    PutSchedule,
    Events,
    EventStream,
    Lists,
    PushLists,
};

struct Route {
    RouteId id;
    const char* method; // GET, POST, PUT
    const char* path;
    Role role;
};

inline constexpr Route kRoutes[] = {
    {RouteId::Page, "GET", "/", Role::Anyone},
    {RouteId::PageScript, "GET", "/velkd.js", Role::Anyone},
    {RouteId::PageStyle, "GET", "/velkd.css", Role::Anyone},
    {RouteId::Health, "GET", "/api/v1/health", Role::Anyone},
    {RouteId::Metrics, "GET", "/metrics", Role::Read},
    {RouteId::Terminals, "GET", "/api/v1/terminals", Role::Read},
    {RouteId::Cards, "GET", "/api/v1/cards", Role::Read},
    {RouteId::AddCard, "POST", "/api/v1/cards", Role::Admin},
    {RouteId::ImportCards, "POST", "/api/v1/cards/import", Role::Admin},
    {RouteId::BlockCard, "POST", "/api/v1/cards/{card}/block", Role::Admin},
    {RouteId::UnblockCard, "POST", "/api/v1/cards/{card}/unblock", Role::Admin},
    {RouteId::Groups, "GET", "/api/v1/groups", Role::Read},
    {RouteId::PutGroup, "PUT", "/api/v1/groups/{name}", Role::Admin},
    {RouteId::Schedules, "GET", "/api/v1/schedules", Role::Read},
    {RouteId::PutSchedule, "PUT", "/api/v1/schedules/{name}", Role::Admin},
    {RouteId::Events, "GET", "/api/v1/events", Role::Read},
    {RouteId::EventStream, "GET", "/api/v1/events/stream", Role::Read},
    {RouteId::Lists, "GET", "/api/v1/lists", Role::Read},
    {RouteId::PushLists, "POST", "/api/v1/lists/push", Role::Admin},
};

inline const char* RoleName(Role r) {
    return r == Role::Admin ? "admin" : r == Role::Read ? "read" : "anyone";
}

// The path as a regular expression: each {part} one path segment, captured.
inline std::string RoutePattern(std::string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '{') {
            const size_t end = path.find('}', i);
            out += "([^/]+)";
            i = end;
        } else if (path[i] == '.') {
            out += "\\.";
        } else {
            out += path[i];
        }
    }
    return out;
}

} // namespace velkd
