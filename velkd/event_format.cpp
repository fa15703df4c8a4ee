/*
 * Renders an event as one CSV line or one JSON object line, with the fields in the same order as
 * the CSV header. JsonString escapes quotes, backslashes and control bytes, and is also used on
 * its own.
 */
#include "event_format.h"

#include <cstdio>

namespace velkd {

namespace {

std::string CsvField(const std::string& s) {
    // A field is quoted only when it holds a comma, a quote, CR or LF, and a quote inside is
    // doubled: a,b becomes "a,b" and a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

} // namespace

std::string JsonString(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            q += b;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

std::string EventCsvHeader() {
    return "id,kind,terminal,card,terminal_time,host_time,decision,reason,data\n";
}

std::string EventCsv(const Event& e) {
    return std::to_string(e.id) + "," + CsvField(e.kind) + "," + CsvField(e.terminal) + "," +
           CsvField(e.card) + "," + CsvField(e.terminalTime) + "," + CsvField(e.hostTime) + "," +
           CsvField(e.decision) + "," + CsvField(e.reason) + "," + CsvField(e.data) + "\n";
}

std::string EventJson(const Event& e) {
    return "{\"id\":" + std::to_string(e.id) + ",\"kind\":" + JsonString(e.kind) +
           ",\"terminal\":" + JsonString(e.terminal) + ",\"card\":" + JsonString(e.card) +
           ",\"terminal_time\":" + JsonString(e.terminalTime) +
           ",\"host_time\":" + JsonString(e.hostTime) + ",\"decision\":" + JsonString(e.decision) +
           ",\"reason\":" + JsonString(e.reason) + ",\"data\":" + JsonString(e.data) + "}\n";
}

} // namespace velkd
