// The HTTP API's requests and answers as JSON: query parameters and bodies
// checked field by field (an error names the field), rows and events as JSON
// objects. Unknown fields and parameters are refused. Pure.
#pragma once

#include "store.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velkd {

// A request's query parameters, each name with its values.
using Params = std::multimap<std::string, std::string>;

struct FieldError {
    std::string field;
    std::string why;
};

constexpr int kMaxPage = 1000;
constexpr size_t kMaxJsonBody = 64 * 1024;

bool ParseEventQuery(const Params& p, EventQuery& out, FieldError& error);
bool ParseCardQuery(const Params& p, CardQuery& out, FieldError& error);
// The stream's parameters: after (the event id to go on from), terminal, kind.
bool ParseStreamQuery(const Params& p, EventQuery& out, FieldError& error);

// {"card": "1A2B3C4D", "group": "staff", "valid_from": "", "valid_to": "", "blocked": false}
bool ParseCardBody(std::string_view body, CardRow& out, FieldError& error);
// {"schedule": "day", "terminals": ["0011..."]}
bool ParseGroupBody(std::string_view body, const std::string& name, GroupRow& out,
                    FieldError& error);
// {"text": "Mon-Fri 07:00-19:00"}
bool ParseScheduleBody(std::string_view body, const std::string& name, ScheduleRow& out,
                       FieldError& error);
// {} or {"terminal": "0011..."}; empty body: every terminal.
bool ParsePushBody(std::string_view body, std::string& terminal, FieldError& error);
// A group's or schedule's name in a path: 1-64 characters, none a control.
bool ParseName(std::string_view text, std::string& out);
// A terminal's serial number: hex digits, upper-cased.
bool ParseSerial(std::string_view text, std::string& out);

nlohmann::json ToJson(const Event& e);
nlohmann::json ToJson(const CardRow& c);
nlohmann::json ToJson(const GroupRow& g);
nlohmann::json ToJson(const ScheduleRow& s);
// {"error": why, "field": field}; field left out when empty.
std::string ErrorBody(const std::string& field, const std::string& why);

} // namespace velkd
