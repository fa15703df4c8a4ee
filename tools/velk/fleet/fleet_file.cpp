/*
 * Parses the fleet terminals file line by line into FleetTerminal records and splits them by the
 * physical line each one uses. ParseFleetFile drops comments, splits words and hands them to
 * ParseLine. When a resolver is given, it resolves TCP hosts, then refuses duplicates by the
 * Identity key. GroupByLine buckets the accepted terminals by LineOf, which is the same key
 * without the address. So two terminals that are distinct by address can still fall into one
 * group.
 */
#include "fleet/fleet_file.h"

#include "core/args.h"

#include <cctype>
#include <map>
#include <sstream>

namespace velk::cli {

std::string FleetTerminal::Name() const {
    return std::string(tcp ? "tcp " : "serial ") + where + " " + std::to_string(address);
}

namespace {

// The line a terminal is on: the address its host resolved to (else the
// host in any case) and the port, or the device, however each was written.
std::string LineOf(const FleetTerminal& t) {
    // Serial devices are compared as written, with no case folding.
    if (!t.tcp) return "serial " + t.where;
    std::string host = t.resolved;
    if (host.empty()) {
        host = t.host;
        for (char& c : host)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return "tcp " + host + ":" + std::to_string(t.port);
}

// What makes two lines the same terminal: the line and the address.
std::string Identity(const FleetTerminal& t) {
    return LineOf(t) + " " + std::to_string(t.address);
}

bool ParseLine(const std::vector<std::string>& words, FleetTerminal& t, std::string& why) {
    // The caller skips lines that have no words, so words[0] exists here.
    if (words[0] != "tcp" && words[0] != "serial") {
        why = "expected tcp HOST:PORT [ADDRESS] or serial DEVICE [ADDRESS]";
        return false;
    }
    if (words.size() < 2 || words.size() > 3) {
        why =
            "expected " + words[0] + (words[0] == "tcp" ? " HOST:PORT" : " DEVICE") + " [ADDRESS]";
        return false;
    }
    t.tcp = words[0] == "tcp";
    t.where = words[1];
    if (t.tcp) {
        // rfind takes the last colon, so "a:1:5005" gives host "a:1" and port 5005; a colon in
        // first place (an empty host) is refused.
        const size_t colon = t.where.rfind(':');
        int64_t port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !ParseInt(t.where.substr(colon + 1), 1, 65535, port)) {
            why = "expected HOST:PORT with a port 1-65535";
            return false;
        }
        t.host = t.where.substr(0, colon);
        t.port = static_cast<int32_t>(port);
    }
    if (words.size() == 3) {
        int64_t address = 0;
        if (!ParseInt(words[2], 0, 65535, address)) {
            why = "the address is 0-65535";
            return false;
        }
        t.address = static_cast<int32_t>(address);
    }
    return true;
}

} // namespace

bool ParseFleetFile(const std::string& text, std::vector<FleetTerminal>& out, std::string& error,
                    const HostResolver& resolve) {
    out.clear();
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    std::map<std::string, size_t> seen; // identity -> line
    while (std::getline(in, line)) {
        ++number;
        // Text from the first '#' is cut before splitting, so a '#' inside a word also ends the
        // line.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;
        FleetTerminal t;
        t.line = number;
        std::string why;
        if (!ParseLine(w, t, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (t.tcp && resolve) t.resolved = resolve(t.host);
        const auto [it, fresh] = seen.emplace(Identity(t), number);
        if (!fresh) {
            error = "line " + std::to_string(number) + ": the same terminal as line " +
                    std::to_string(it->second);
            return false;
        }
        // The cap is tested after the duplicate check, so a file of exactly kMaxFleetTerminals
        // terminals passes and the next new terminal line fails.
        if (out.size() == kMaxFleetTerminals) {
            error = "line " + std::to_string(number) + ": more than " +
                    std::to_string(kMaxFleetTerminals) + " terminals";
            return false;
        }
        out.push_back(std::move(t));
    }
    if (out.empty()) {
        error = "no terminal in the file";
        return false;
    }
    return true;
}

std::vector<std::vector<size_t>> GroupByLine(const std::vector<FleetTerminal>& terminals) {
    std::vector<std::vector<size_t>> groups;
    std::map<std::string, size_t> lines; // line -> group
    for (size_t i = 0; i < terminals.size(); ++i) {
        // emplace keeps the first group number for a line and fresh lines take the next one, so
        // groups follow the order of their first terminal.
        const auto [it, fresh] = lines.emplace(LineOf(terminals[i]), groups.size());
        if (fresh)
            groups.push_back({i});
        else
            groups[it->second].push_back(i);
    }
    return groups;
}

} // namespace velk::cli
