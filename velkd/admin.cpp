/*
 * Runs one admin command against the store that the config names. RunAdmin checks the command
 * word, opens the store and hands the whole argument list to the handler for that word. Each
 * handler matches the argument count and the subcommand, checks its input with the shared parsers,
 * reads or writes the store, and prints the result on stdout. On error it returns through Usage
 * (exit 2, with the usage text) or Failed (exit 1), and both write to stderr.
 */
#include "admin.h"

#include "cards_csv.h"
#include "event_format.h"
#include "service.h"
#include "site_clock.h"
#include "snapshot.h"
#include "store.h"
#include "text.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace velkd {

// Printed in full after every usage error, so it has to match the argument counts that the
// handlers below accept.
const char* const kAdminUsage =
    "usage: velkd --config FILE                      run the service in the foreground\n"
    "       velkd --config FILE cards import FILE.csv  card,group[,valid_from,valid_to]\n"
    "       velkd --config FILE cards add CARD GROUP [VALID_FROM [VALID_TO]]\n"
    "       velkd --config FILE cards block|unblock CARD\n"
    "       velkd --config FILE cards list\n"
    "       velkd --config FILE schedules set NAME \"Mon-Fri 07:00-19:00\" | schedules list\n"
    "       velkd --config FILE groups set NAME SCHEDULE [TERMINAL...] | groups list\n"
    "       velkd --config FILE terminals\n"
    "       velkd --config FILE events export [--since ID] [--json]\n";

namespace {

// 256 MiB, the size cap passed to ReadFile for an import file.
constexpr size_t kMaxCsvBytes = 256 << 20;

int Usage(const std::string& why) {
    std::fprintf(stderr, "velkd: %s\n%s", why.c_str(), kAdminUsage);
    return 2;
}

int Failed(const std::string& why) {
    std::fprintf(stderr, "velkd: %s\n", why.c_str());
    return 1;
}

// The argument a[0] is always "cards"; the subcommand is a[1].
int Cards(Store& store, const std::vector<std::string>& a) {
    std::string error;
    if (a.size() == 3 && a[1] == "import") {
        std::string text;
        std::vector<CardRow> rows;
        if (!ReadFile(a[2], kMaxCsvBytes, text, error)) return Failed(error);
        if (!ParseCardsCsv(text, rows, error)) return Failed(a[2] + ": " + error);
        if (!store.PutCards(rows, error)) return Failed(a[2] + ": nothing imported: " + error);
        std::printf("%zu cards imported\n", rows.size());
        return 0;
    }
    // cards add CARD GROUP [FROM [TO]] is turned into one CSV line, so it goes through the same
    // checks as an import.
    if (a.size() >= 4 && a.size() <= 6 && a[1] == "add") {
        std::string line = a[2] + "," + a[3];
        // Adds the TO column only once FROM is given, left empty when TO is absent. For example
        // {cards, add, C, G, F} becomes "C,G,F,".
        if (a.size() > 4) line += "," + a[4] + "," + (a.size() > 5 ? a[5] : "");
        std::vector<CardRow> rows;
        // If the line parses but yields anything other than exactly one row, the error is "bad
        // card" when the parser left no message. Otherwise the first eight characters of the
        // parser's message are dropped.
        if (!ParseCardsCsv(line, rows, error) || rows.size() != 1)
            return Usage(error.empty() ? "cards add: bad card" : "cards add: " + error.substr(8));
        if (!store.PutCards(rows, error)) return Failed(error);
        std::printf("card %s added\n", rows[0].card.c_str());
        return 0;
    }
    // ParseCard normalises the card before the lookup. The store reports through found whether the
    // card exists, and a missing card counts as a failure, not a usage error.
    if (a.size() == 3 && (a[1] == "block" || a[1] == "unblock")) {
        std::string card;
        bool found = false;
        if (!ParseCard(a[2], card)) return Usage("a card is 8 hex digits");
        if (!store.SetBlocked(card, a[1] == "block", found, error)) return Failed(error);
        if (!found) return Failed("no card " + card);
        // The past tense is the subcommand with "ed" appended, giving "blocked" or "unblocked".
        std::printf("card %s %sed\n", card.c_str(), a[1].c_str());
        return 0;
    }
    if (a.size() == 2 && a[1] == "list") {
        std::vector<CardRow> rows;
        if (!store.ReadCards(rows, error)) return Failed(error);
        std::printf("card,group,valid_from,valid_to,blocked\n");
        for (const CardRow& r : rows)
            std::printf("%s,%s,%s,%s,%s\n", r.card.c_str(), r.group.c_str(), r.validFrom.c_str(),
                        r.validTo.c_str(), r.blocked ? "yes" : "no");
        return 0;
    }
    return Usage("cards: import, add, block, unblock or list");
}

int Schedules(Store& store, const std::vector<std::string>& a) {
    std::string error;
    // The schedule text is parsed only to reject bad text before anything is stored. The parsed
    // form is discarded and the text is stored as typed.
    if (a.size() == 4 && a[1] == "set") {
        Schedule s;
        if (!ParseSchedule(a[3], s, error)) return Usage("schedule " + a[2] + ": " + error);
        if (!store.PutSchedule({a[2], a[3]}, error)) return Failed(error);
        std::printf("schedule %s set\n", a[2].c_str());
        return 0;
    }
    if (a.size() == 2 && a[1] == "list") {
        std::vector<ScheduleRow> rows;
        if (!store.ReadSchedules(rows, error)) return Failed(error);
        for (const ScheduleRow& r : rows)
            std::printf("%s: %s\n", r.name.c_str(), r.text.c_str());
        return 0;
    }
    return Usage("schedules: set NAME TEXT or list");
}

int Groups(Store& store, const std::vector<std::string>& a) {
    std::string error;
    if (a.size() >= 4 && a[1] == "set") {
        // Every argument after SCHEDULE is a terminal. Nothing is checked here, so the store
        // decides what it accepts.
        GroupRow g{a[2], a[3], std::vector<std::string>(a.begin() + 4, a.end())};
        if (!store.PutGroup(g, error)) return Failed(error);
        std::printf("group %s set\n", a[2].c_str());
        return 0;
    }
    if (a.size() == 2 && a[1] == "list") {
        std::vector<GroupRow> rows;
        if (!store.ReadGroups(rows, error)) return Failed(error);
        for (const GroupRow& g : rows) {
            std::string at;
            for (const std::string& t : g.terminals)
                at += (at.empty() ? "" : ",") + t;
            std::printf("%s: schedule %s, terminals %s\n", g.name.c_str(), g.schedule.c_str(),
                        at.empty() ? "all" : at.c_str());
        }
        return 0;
    }
    return Usage("groups: set NAME SCHEDULE [TERMINAL...] or list");
}

// Each terminal the store knows, and whether its list is the one the store wants.
int Terminals(const Config& config, Store& store) {
    std::string error;
    std::vector<TerminalState> rows;
    std::vector<CardRow> cards;
    std::vector<GroupRow> groups;
    std::vector<ScheduleRow> schedules;
    // The four reads share one error string, and the first read that fails stops the chain.
    if (!store.ReadTerminals(rows, error) || !store.ReadCards(cards, error) ||
        !store.ReadGroups(groups, error) || !store.ReadSchedules(schedules, error))
        return Failed(error);
    // The time zone must be set before SiteTime, because the desired list depends on today's date
    // at the site.
    if (!UseTimeZone(config.timeZone, error)) return Failed("time_zone: " + error);
    std::vector<std::string> problems;
    // Problems found while building the snapshot are collected but not printed here.
    const Snapshot snapshot = BuildSnapshot(cards, groups, schedules, problems);
    const int date =
        SiteTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())).date;
    std::string status;
    if (store.ServiceStatus(status))
        std::printf("velkd runs%s\n", status.empty() ? "" : ("; " + status).c_str());
    else
        std::printf("velkd does not run\n");
    size_t drift = 0;
    for (const TerminalState& t : rows) {
        const TerminalList want = DesiredList(snapshot, t.serial, date);
        // A terminal is in step only when both the list version and the card count it reported
        // match the list the snapshot wants for it today.
        const bool inStep = t.listVersion == static_cast<int64_t>(want.version) &&
                            t.listCount == static_cast<int64_t>(want.cards.size());
        drift += inStep ? 0 : 1;
        std::printf("%s %s: %s, last seen %s, list %s\n", t.serial.c_str(), t.place.c_str(),
                    t.online == 1 ? "online" : "offline",
                    t.lastSeen.empty() ? "never" : t.lastSeen.c_str(),
                    inStep ? "in step" : "NOT in step");
    }
    std::printf("%zu terminals, %zu not in step\n", rows.size(), drift);
    return 0;
}

int Events(Store& store, const std::vector<std::string>& a) {
    int64_t since = 0;
    bool json = false;
    if (a.size() < 2 || a[1] != "export") return Usage("events: export [--since ID] [--json]");
    // --since consumes the next argument and needs a whole number of zero or more. A missing or
    // bad value falls through to the usage error.
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "--json")
            json = true;
        else if (a[i] == "--since" && i + 1 < a.size() && ParseInt(a[i + 1], 0, INT64_MAX, since))
            ++i;
        else
            return Usage("events export: unknown or bad option " + a[i]);
    }
    // The CSV header is written before any event, so an empty export is still a valid CSV.
    if (!json) std::fputs(EventCsvHeader().c_str(), stdout);
    std::string error;
    const bool ok = store.ReadEvents(
        since,
        [&](const Event& e) {
            const std::string line = json ? EventJson(e) : EventCsv(e);
            // The callback returns whether the whole line reached stdout.
            return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
        },
        error);
    // Flushing is checked before the store's result, so a failed write to stdout is reported even
    // when reading the events also failed.
    if (std::fflush(stdout) != 0) return Failed("standard output: write failed");
    return ok ? 0 : Failed(error);
}

} // namespace

// The argument list must not be empty, because args[0] is read unchecked.
int RunAdmin(const Config& config, const std::vector<std::string>& args) {
    const std::string& what = args[0];
    // An unknown command is rejected before the store is opened.
    if (what != "cards" && what != "schedules" && what != "groups" && what != "terminals" &&
        what != "events")
        return Usage("no command " + what);
    std::string error;
    auto store = OpenStore(config.store, error);
    if (!store) return Failed("store not opened: " + error);
    if (what == "cards") return Cards(*store, args);
    if (what == "schedules") return Schedules(*store, args);
    if (what == "groups") return Groups(*store, args);
    if (what == "terminals") return Terminals(config, *store);
    return Events(*store, args);
}

} // namespace velkd
