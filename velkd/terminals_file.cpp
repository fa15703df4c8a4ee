/*
 * Parses the terminals file into TerminalPlace values and groups them by the line they are driven
 * over. Each non-blank line is stripped of its comment, split into words and checked by ParseLine.
 * Duplicates are found by Name, and a file with more than kMaxTerminals entries is refused.
 * GroupByLine returns indexes into the parsed list.
 */
#include "terminals_file.h"

#include "text.h"

#include <map>
#include <sstream>

namespace velkd {

std::string TerminalPlace::Name() const {
    // Uses where as written, so "tcp h:5001" and "tcp h:5001 1" get the same name and count as the
    // same terminal.
    return std::string(tcp ? "tcp " : "serial ") + where + " " + std::to_string(address);
}

namespace {

bool ParseLine(const std::vector<std::string>& w, TerminalPlace& t, std::string& why) {
    // ParseTerminals passes only non-empty word lists, so w[0] always exists.
    if ((w[0] != "tcp" && w[0] != "serial") || w.size() < 2 || w.size() > 3) {
        why = "expected tcp HOST:PORT [ADDRESS] or serial DEVICE [ADDRESS]";
        return false;
    }
    t.tcp = w[0] == "tcp";
    t.where = w[1];
    if (t.tcp) {
        // The last colon splits off the port, so the host may hold colons itself; a colon at the
        // start would leave no host and is refused.
        const size_t colon = t.where.rfind(':');
        int64_t port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !ParseInt(std::string_view(t.where).substr(colon + 1), 1, 65535, port)) {
            why = "expected HOST:PORT with a port 1-65535";
            return false;
        }
        t.host = t.where.substr(0, colon);
        t.port = static_cast<int>(port);
    }
    // Without a third word the address keeps its default of 1.
    if (w.size() == 3) {
        int64_t address = 0;
        if (!ParseInt(w[2], 0, 65535, address)) {
            why = "the address is 0-65535";
            return false;
        }
        t.address = static_cast<int>(address);
    }
    return true;
}

} // namespace

bool ParseTerminals(std::string_view text, std::vector<TerminalPlace>& out, std::string& error) {
    std::vector<TerminalPlace> places;
    std::istringstream in{std::string(text)};
    std::map<std::string, size_t> seen;
    std::string line;
    // Every physical line is counted, blank and comment lines too, so the numbers in errors match
    // the file.
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;
        TerminalPlace t;
        t.line = number;
        std::string why;
        if (!ParseLine(w, t, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        const auto [it, fresh] = seen.emplace(t.Name(), number);
        if (!fresh) {
            error = "line " + std::to_string(number) + ": the same terminal as line " +
                    std::to_string(it->second);
            return false;
        }
        // Checked before adding, so the file may hold exactly kMaxTerminals terminals. On any
        // error out is left unchanged.
        if (places.size() == kMaxTerminals) {
            error = "line " + std::to_string(number) + ": more than " +
                    std::to_string(kMaxTerminals) + " terminals";
            return false;
        }
        places.push_back(std::move(t));
    }
    out = std::move(places);
    return true;
}

std::vector<std::vector<size_t>> GroupByLine(const std::vector<TerminalPlace>& places) {
    std::vector<std::vector<size_t>> groups;
    std::map<std::string, size_t> device;
    for (size_t i = 0; i < places.size(); ++i) {
        if (places[i].tcp) {
            groups.push_back({i});
            continue;
        }
        // A device's group keeps the position where the device first appears; places serial A 1,
        // tcp h:1 and serial A 2 give {0, 2} and {1}.
        const auto [it, fresh] = device.emplace(places[i].where, groups.size());
        if (fresh)
            groups.push_back({i});
        else
            groups[it->second].push_back(i);
    }
    return groups;
}

} // namespace velkd
