/*
 * Reads the configuration text into a Config through a table that maps each setting's name to a
 * Setter, a closure that checks the value and writes its field. Number, Answer and Path build the
 * common setters from pointers to members. ParseConfig walks the lines with ForEachLine, refuses
 * unknown or repeated names through c.lines, records each name's line and checks the TLS pair
 * last. The listen and MQTT values are split into host and port here, and time zone names are
 * checked by their characters only.
 */
#include "config.h"

#include "text.h"

#include <functional>

namespace velkd {

namespace {

constexpr size_t kMaxAnswerBytes = 2990; // a reply frame of 3000 bytes at most

// A relative path is joined to dir: "data/x.db" with dir "/etc/velkd" gives
// "/etc/velkd/data/x.db".
std::string Absolute(const std::string& dir, std::string_view path) {
    if (!path.empty() && path[0] == '/') return std::string(path);
    return dir + "/" + std::string(path);
}

using Setter = std::function<bool(std::string_view, Config&, std::string&)>;

Setter Number(int Config::*field, int64_t low, int64_t high) {
    return [=](std::string_view v, Config& c, std::string& why) {
        int64_t n = 0;
        if (!ParseInt(v, low, high, n)) {
            why = "takes a whole number " + std::to_string(low) + "-" + std::to_string(high);
            return false;
        }
        c.*field = static_cast<int>(n);
        return true;
    };
}

Setter Answer(std::vector<uint8_t> Config::*field) {
    return [=](std::string_view v, Config& c, std::string& why) {
        std::vector<uint8_t> bytes;
        if (!ParseHex(v, bytes) || bytes.empty() || bytes.size() > kMaxAnswerBytes) {
            why = "takes the answer's payload, 1-2990 bytes in hex";
            return false;
        }
        c.*field = std::move(bytes);
        return true;
    };
}

Setter Path(std::string Config::*field, const std::string& dir) {
    return [field, dir](std::string_view v, Config& c, std::string& why) {
        if (v.empty()) {
            why = "takes a file's path";
            return false;
        }
        c.*field = Absolute(dir, v);
        return true;
    };
}

} // namespace

std::string SqlitePath(const std::string& store) {
    const std::string prefix = "sqlite:";
    // rfind at 0 is a starts-with test: "sqlite:/var/x.db" gives "/var/x.db", and "sqlite:" alone
    // gives empty, which callers treat as another form.
    return store.rfind(prefix, 0) == 0 ? store.substr(prefix.size()) : std::string();
}

namespace {

// Characters only; ':' is let through so that a bracketed IPv6 host passes.
bool PlausibleHost(std::string_view h) {
    if (h.empty() || h.size() > 253) return false;
    for (char c : h) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// HOST:PORT or [V6]:PORT into host and port.
bool HostPort(std::string_view text, std::string& host, int& port) {
    size_t colon;
    std::string_view h;
    // "[::1]:8480" finds ']' at 4, giving host "::1" and the port after index 5.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        h = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last ':' splits host from port, and a host still holding ':' is refused.
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        h = text.substr(0, colon);
        if (h.find(':') != std::string_view::npos) return false; // a v6 address wants brackets
    }
    int64_t p = 0;
    // Port 0 passes here; ParseMqttUrl refuses it afterwards.
    if (!PlausibleHost(h) || !ParseInt(text.substr(colon + 1), 0, 65535, p)) return false;
    host = std::string(h);
    port = static_cast<int>(p);
    return true;
}

} // namespace

bool ParseListen(std::string_view text, std::string& host, int& port) {
    int64_t p = 0;
    if (text.empty() || text == "0") {
        host = "127.0.0.1";
        port = 0;
        return true;
    }
    // A bare port listens on the loopback address.
    if (ParseInt(text, 1, 65535, p)) {
        host = "127.0.0.1";
        port = static_cast<int>(p);
        return true;
    }
    return HostPort(text, host, port);
}

bool ParseMqttUrl(std::string_view text, std::string& host, int& port) {
    constexpr std::string_view scheme = "mqtt://";
    if (text.substr(0, scheme.size()) != scheme) return false;
    const std::string_view rest = text.substr(scheme.size());
    // With a port it must be above 0; without a ':' the host takes port 1883.
    if (HostPort(rest, host, port)) return port > 0;
    if (rest.find(':') != std::string_view::npos || !PlausibleHost(rest)) return false;
    host = std::string(rest);
    port = 1883;
    return true;
}

bool PlausibleZoneName(std::string_view name) {
    // A leading or trailing '/', "..", and "//" are refused before the characters are checked.
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/' ||
        name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

bool ParseConfig(std::string_view text, const std::string& file, const std::string& dir,
                 const std::string& stateDir, Config& out, std::string& error) {
    // Built on each call; the store and terminals setters capture dir by reference, so they are
    // used only within this call.
    const std::map<std::string, Setter, std::less<>> setters = {
        {"store",
         [&](std::string_view v, Config& c, std::string& why) {
             const std::string path = SqlitePath(std::string(v));
             if (path.empty()) {
                 why = "takes sqlite:PATH (the store's file)";
                 return false;
             }
             c.store = "sqlite:" + Absolute(dir, path);
             return true;
         }},
        {"terminals",
         [&](std::string_view v, Config& c, std::string& why) {
             if (v.empty()) {
                 why = "takes the terminals file's path";
                 return false;
             }
             c.terminals = Absolute(dir, v);
             return true;
         }},
        {"listen", Number(&Config::listen, 0, 65535)},
        {"allow_answer", Answer(&Config::allowAnswer)},
        {"deny_answer", Answer(&Config::denyAnswer)},
        {"decision_deadline_ms", Number(&Config::decisionDeadlineMs, 1, 5000)},
        {"default_decision",
         [](std::string_view v, Config& c, std::string& why) {
             if (v != "allow" && v != "deny") {
                 why = "takes allow or deny";
                 return false;
             }
             c.defaultAllow = v == "allow";
             return true;
         }},
        {"poll_interval_ms", Number(&Config::pollIntervalMs, 100, 3600000)},
        {"jobs", Number(&Config::jobs, 1, 256)},
        {"time_zone",
         [](std::string_view v, Config& c, std::string& why) {
             if (!PlausibleZoneName(v)) {
                 why = "takes a time zone name such as Europe/Berlin or UTC";
                 return false;
             }
             c.timeZone = std::string(v);
             return true;
         }},
        {"terminal_wait_ms", Number(&Config::terminalWaitMs, 50, 10000)},
        {"connect_wait_ms", Number(&Config::connectWaitMs, 50, 10000)},
        {"event_queue", Number(&Config::eventQueue, 1, 1000000)},
        {"http_listen",
         [](std::string_view v, Config& c, std::string& why) {
             if (!ParseListen(v, c.httpHost, c.httpPort)) {
                 why = "takes HOST:PORT, [IPV6]:PORT or PORT (0: off)";
                 return false;
             }
             return true;
         }},
        {"tls_cert", Path(&Config::tlsCert, dir)},
        {"tls_key", Path(&Config::tlsKey, dir)},
        {"tokens", Path(&Config::tokens, dir)},
        {"http_streams", Number(&Config::httpStreams, 1, 4096)},
        {"mqtt_url",
         [](std::string_view v, Config& c, std::string& why) {
             if (v.empty()) {
                 c.mqttHost.clear();
                 return true;
             }
             if (!ParseMqttUrl(v, c.mqttHost, c.mqttPort)) {
                 why = "takes mqtt://HOST[:PORT]";
                 return false;
             }
             return true;
         }},
    };

    Config c;
    // The default store under stateDir, replaced when the file gives store.
    c.store = "sqlite:" + stateDir + "/velkd.db";
    const bool read = ForEachLine(text, [&](size_t number, std::string_view line) {
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + "expected name = value";
            return false;
        }
        const std::string name(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        const auto setter = setters.find(name);
        if (name.empty() || setter == setters.end()) {
            error = where + (name.empty() ? std::string("a name is missing before '='")
                                          : name + ": no such setting");
            return false;
        }
        // Checked before the setter runs, so an earlier value is never overwritten.
        if (const auto seen = c.lines.find(name); seen != c.lines.end()) {
            error = where + name + ": given already on line " + std::to_string(seen->second);
            return false;
        }
        std::string why;
        if (!setter->second(value, c, why)) {
            error = where + name + ": " + why;
            return false;
        }
        // Recorded only once the setter accepts the value.
        c.lines[name] = number;
        return true;
    });
    if (!read) return false;
    // When only one of the pair is given, the error points to that setting's line.
    if (c.tlsCert.empty() != c.tlsKey.empty()) {
        const char* given = c.tlsCert.empty() ? "tls_key" : "tls_cert";
        error = file + ":" + std::to_string(c.lines[given]) + ": " + given +
                ": give tls_cert and tls_key together";
        return false;
    }
    // out changes only when the whole text is accepted.
    out = std::move(c);
    return true;
}

} // namespace velkd
