// The terminals file of velk fleet, any bytes: a file it accepts holds 1 to
// kMaxFleetTerminals terminals, each with its fields within their ranges and
// its line in the file, no two of one name; the terminals written out one a
// line read back the same; the groups take every terminal exactly once (the
// terminals of one serial device together, those of one TCP host and port
// together, in order).
#include "fleet/fleet_file.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace velk::cli;

namespace {

void Check(bool sound) {
    if (!sound) std::abort();
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

void CheckTerminal(const FleetTerminal& t) {
    Check(t.address >= 0 && t.address <= 65535);
    Check(!t.where.empty() && t.where.find_first_of(" \t\n#") == std::string::npos);
    if (t.tcp) {
        Check(t.port >= 1 && t.port <= 65535);
        Check(!t.host.empty() && StartsWith(t.where, t.host + ":"));
    } else {
        Check(t.host.empty() && t.port == 0);
    }
}

// The line a terminal is on: its device, or its host (in any case) and port.
std::string LineKey(const FleetTerminal& t) {
    if (!t.tcp) return "serial " + t.where;
    std::string host = t.host;
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "tcp " + host + ":" + std::to_string(t.port);
}

void CheckGroups(const std::vector<FleetTerminal>& terminals) {
    const auto groups = GroupByLine(terminals);
    std::vector<int> seen(terminals.size(), 0);
    std::set<std::string> lines;
    size_t lastFirst = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        Check(!group.empty());
        Check(g == 0 || group[0] > lastFirst); // in the order of their first terminal
        lastFirst = group[0];
        const std::string line = LineKey(terminals.at(group[0]));
        Check(lines.insert(line).second); // one group a line
        for (size_t k = 0; k < group.size(); ++k) {
            const size_t i = group[k];
            Check(i < terminals.size() && ++seen[i] == 1);
            Check(k == 0 || i > group[k - 1]);
            Check(LineKey(terminals[i]) == line);
        }
    }
    for (int n : seen)
        Check(n == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<FleetTerminal> terminals;
    std::string error;
    if (!ParseFleetFile(text, terminals, error)) {
        Check(error == "no terminal in the file" || StartsWith(error, "line "));
        return 0;
    }
    Check(error.empty());
    Check(!terminals.empty() && terminals.size() <= kMaxFleetTerminals);
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    std::set<std::string> names;
    for (size_t i = 0; i < terminals.size(); ++i) {
        const FleetTerminal& t = terminals[i];
        CheckTerminal(t);
        Check(t.line >= 1 && t.line <= lines && (i == 0 || t.line > terminals[i - 1].line));
        Check(names.insert(t.Name()).second);
    }
    CheckGroups(terminals);

    // Written out by name, one a line, the file reads back the same.
    std::string again;
    for (const FleetTerminal& t : terminals)
        again += t.Name() + "\n";
    std::vector<FleetTerminal> back;
    Check(ParseFleetFile(again, back, error) && back.size() == terminals.size());
    for (size_t i = 0; i < back.size(); ++i) {
        const FleetTerminal &a = terminals[i], &b = back[i];
        Check(a.tcp == b.tcp && a.where == b.where && a.host == b.host && a.port == b.port &&
              a.address == b.address && b.line == i + 1);
    }
    return 0;
}
