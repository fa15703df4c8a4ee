// velkfleetbench: a host fetching every record from a fleet of TCP terminals,
// some of them out of reach. termsim plays the fleet in a process of its own;
// the bench fetches each terminal's records exactly once (RecvRecord, check,
// then DeleteRecord of exactly what was read) one terminal after another
// through the flat API, and many at once through handle sessions (--jobs). It prints the total
// time, the slowest single terminal and what each out-of-reach terminal cost; with both runs, their
// ratios. Beside them, the velk tool: `velk fleet --jobs 1 records fetch` over a fleet of its own
// against velkfleetanchor, a plain C program making the same exchanges and durable writes, as a
// ratio; and with --mode sn, `velk --port DEVICE sn` against velksnanchor, the same exchange
// made direct.
#include "cli_figure.h"
#include "modes.h"
#include "sn_figure.h"
#include "termsim_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velk::fleetbench;

namespace {

const char kUsage[] =
    "usage: velkfleetbench [options]\n"
    "  --terminals N    terminals in the fleet (default 200)\n"
    "  --offline N      of them out of reach, spread evenly (default 20)\n"
    "  --offline-kind K unreachable: the TCP connect never completes, the host waits its whole\n"
    "                   connect wait (default); offline: the port refuses at once; silent:\n"
    "                   accepts and never answers, the first command waits its wait time\n"
    "  --records N      records each terminal holds (default 100)\n"
    "  --wait MS        the library's wait time, connect included (default 1000)\n"
    "  --jobs N         sessions at once in the concurrent run (default 50)\n"
    "  --mode M         sequential, concurrent, velk, sn or both (default both: the first\n"
    "                   three)\n"
    "                   velk: velk fleet --jobs 1 records fetch against velkfleetanchor, a\n"
    "                   plain C program making the same exchanges and durable writes over\n"
    "                   the public API\n"
    "                   sn: velk --port DEVICE sn as a whole process against velksnanchor,\n"
    "                   a C program making the same exchange, on one termsim terminal on a\n"
    "                   pseudo-terminal, in turns; the medians\n"
    "  --sn-runs N      runs of each in the sn figure (default 41)\n"
    "  --velk-terminals N  terminals for the velk run, all reachable (default 1000)\n"
    "  --velk-records N    records each of them holds (default 20: one batch)\n"
    "  --velk-runs N       runs of each, in turns; the medians (default 3)\n"
    "  --base-port P    the terminals on ports P and up (default 0: any free ports)\n"
    "  --termsim PATH   the termsim program (default the one built with this bench)\n"
    "Exit status: 0 every reachable terminal's records fetched exactly once and every\n"
    "out-of-reach terminal failed as it should; 1 otherwise; 2 usage; 3 termsim did not start.\n";

// The defaults match kUsage; ParseArgs overwrites each field only with a value inside the range it
// checks.
struct Settings {
    long terminals = 200;
    long offline = 20;
    std::string offlineKind = "unreachable";
    long records = 100;
    long waitMs = 1000;
    long jobs = 50;
    std::string mode = "both";
    long basePort = 0;
    std::string termsim = VELK_TERMSIM_PATH;
    long velkTerminals = 1000;
    long velkRecords = 20;
    long velkRuns = 3;
    long snRuns = 41;
};

// Accepts only a whole decimal string within [low, high]. "12x", an empty string, an overflow
// (errno) or an out-of-range value returns false and leaves out unchanged.
bool ParseLong(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// 0 parsed, else the exit status.
int ParseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // -1 means help was printed; main turns it into exit status 0.
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        // Every other option takes a value, so an option in last place with nothing after it is a
        // usage error.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "velkfleetbench: %s: a value is missing\n%s", a.c_str(), kUsage);
            return 2;
        }
        // The value is consumed here, so the loop's ++i moves on to the next option.
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--terminals") {
            ok = ParseLong(v, 1, 4096, s.terminals);
        } else if (a == "--offline") {
            ok = ParseLong(v, 0, 4096, s.offline);
        } else if (a == "--offline-kind") {
            // The string is stored before it is checked; a bad value still makes ParseArgs return
            // 2, which ends the program.
            s.offlineKind = v;
            ok = s.offlineKind == "unreachable" || s.offlineKind == "offline" ||
                 s.offlineKind == "silent";
        } else if (a == "--records") {
            ok = ParseLong(v, 0, 10000, s.records);
        } else if (a == "--wait") {
            ok = ParseLong(v, 1, 10000, s.waitMs);
        } else if (a == "--jobs") {
            ok = ParseLong(v, 1, 1000, s.jobs);
        } else if (a == "--mode") {
            s.mode = v;
            ok = s.mode == "sequential" || s.mode == "concurrent" || s.mode == "velk" ||
                 s.mode == "sn" || s.mode == "both";
        } else if (a == "--velk-terminals") {
            ok = ParseLong(v, 1, 4096, s.velkTerminals);
        } else if (a == "--velk-records") {
            ok = ParseLong(v, 0, 10000, s.velkRecords);
        } else if (a == "--velk-runs") {
            ok = ParseLong(v, 1, 100, s.velkRuns);
        } else if (a == "--sn-runs") {
            ok = ParseLong(v, 1, 10000, s.snRuns);
        } else if (a == "--base-port") {
            ok = ParseLong(v, 0, 65535, s.basePort);
        } else if (a == "--termsim") {
            s.termsim = v;
        } else {
            std::fprintf(stderr, "velkfleetbench: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "velkfleetbench: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    // Checked after all options are read, so --offline and --terminals may come in either order.
    if (s.offline > s.terminals) {
        std::fprintf(stderr, "velkfleetbench: --offline is above --terminals\n");
        return 2;
    }
    return 0;
}

// Addresses 1..n; the k-th of `off` out-of-reach ones at (k+1)*n/off.
std::string OfflineList(long n, long off) {
    // With n 200 and off 20, (k + 1) * 200 / 20 gives 10, 20, ..., 200; with n 10 and off 3 it
    // gives 3, 6, 10.
    std::string list;
    for (long k = 0; k < off; ++k)
        list += (list.empty() ? "" : ",") + std::to_string((k + 1) * n / off);
    return list;
}

// Totals for one run: reachable terminals feed fetched, sound and slowest, and out-of-reach ones
// feed the average time.
struct Summary {
    size_t reachable = 0;
    int64_t fetched = 0;
    bool sound = true; // each terminal ended as it should
    const FetchResult* slowest = nullptr;
    int32_t slowestAddress = 0;
    double outOfReachSeconds = 0; // all out-of-reach terminals together
    size_t outOfReach = 0;
    // Zero when no terminal was out of reach, so callers can print it without guarding the
    // division.
    double OneOutOfReach() const { return outOfReach ? outOfReachSeconds / outOfReach : 0; }
};

Summary Summarise(const RunResult& run, const std::vector<TcpTerminal>& fleet, long records) {
    Summary s;
    for (size_t i = 0; i < fleet.size(); ++i) {
        const FetchResult& r = run.terminals[i];
        // An empty state marks a terminal that termsim serves normally; any other state marks one
        // that was given to termsim as out of reach.
        if (fleet[i].state.empty()) {
            ++s.reachable;
            s.fetched += r.records;
            // A reachable terminal counts as sound only if it connected, no command failed, every
            // sequence number came once in order, and it gave exactly the number of records
            // termsim was started with.
            if (!r.connected || r.failure != 0 || !r.exactlyOnce || r.records != records)
                s.sound = false;
            // slowest points into run.terminals, so the Summary is usable only while that
            // RunResult lives; main keeps both in the same scope.
            if (s.slowest == nullptr || r.seconds > s.slowest->seconds) {
                s.slowest = &r;
                s.slowestAddress = fleet[i].address;
            }
        } else {
            ++s.outOfReach;
            s.outOfReachSeconds += r.seconds;
            if (r.connected && r.failure == 0) s.sound = false; // it should not have answered
        }
    }
    return s;
}

// The expected total printed is records times the reachable terminals; when any terminal was
// unsound the marker replaces "each exactly once".
void Print(const char* title, const RunResult& run, const Summary& s, long records) {
    std::printf("%s\n", title);
    std::printf("  total                     %8.2f s\n", run.seconds);
    std::printf("  records fetched           %8lld of %lld from %zu reachable terminals%s\n",
                static_cast<long long>(s.fetched),
                static_cast<long long>(records) * static_cast<long long>(s.reachable), s.reachable,
                s.sound ? ", each exactly once" : "  ** NOT AS EXPECTED **");
    if (s.slowest != nullptr)
        std::printf("  slowest single terminal   %8.3f s (terminal %d; connect %.3f s)\n",
                    s.slowest->seconds, s.slowestAddress, s.slowest->connectSeconds);
    if (s.outOfReach > 0)
        std::printf("  each out-of-reach one     %8.3f s on average (%zu of them: %.2f s in all)\n",
                    s.OneOutOfReach(), s.outOfReach, s.outOfReachSeconds);
}

// Runs one mode against a fleet of its own, so each fetches from full stores.
template <class Run>
bool RunOnFreshFleet(const Settings& s, const std::vector<std::string>& args, Run run,
                     RunResult& result, std::vector<TcpTerminal>& fleet) {
    // Returns false only when termsim fails to start, which main turns into exit status 3; a mode
    // that could not run reports that through result.ran instead.
    TermsimProcess termsim;
    std::string error;
    if (!termsim.Start(s.termsim, args, error)) {
        std::fprintf(stderr, "velkfleetbench: %s\n", error.c_str());
        return false;
    }
    // The fleet is copied out so that main can summarise against the ports and states this run
    // actually used.
    fleet = termsim.Terminals();
    result = run(fleet);
    // termsim is stopped only after run returns, so every fetch has ended before the fleet goes
    // away.
    termsim.Stop();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    // Help returns -1 and exits 0; a usage error exits 2.
    if (const int rc = ParseArgs(argc, argv, s)) return rc < 0 ? 0 : rc;

    // The same termsim arguments serve both fetch modes, and each mode starts a fleet of its own
    // from them.
    std::vector<std::string> args = {"--fleet",     std::to_string(s.terminals),
                                     "--base-port", std::to_string(s.basePort),
                                     "--records",   std::to_string(s.records)};
    // For example, 200 terminals with --offline 20 --offline-kind silent add "--silent" and
    // "10,20,...,200".
    if (s.offline > 0) {
        args.push_back("--" + s.offlineKind);
        args.push_back(OfflineList(s.terminals, s.offline));
    }
    // The fleet header is left out for sn, which uses one terminal of its own instead of this
    // fleet.
    if (s.mode != "sn") {
        std::printf("velkfleetbench: %ld TCP terminals played by termsim, %ld of them %s, %ld "
                    "records each; wait time (connect wait too) %ld ms\n",
                    s.terminals, s.offline, s.offlineKind.c_str(), s.records, s.waitMs);
        std::printf("  (unreachable: the connect never completes; offline: refused at once; "
                    "silent: accepts, never answers)\n");
    }

    bool sound = true;
    RunResult sequential;
    RunResult concurrent;
    Summary seq;
    std::vector<TcpTerminal> fleet;
    // "both" runs sequential, concurrent and velk; sn runs only when it is asked for by name.
    if (s.mode == "sequential" || s.mode == "both") {
        if (!RunOnFreshFleet(
                s, args,
                [&](const std::vector<TcpTerminal>& f) {
                    return RunSequential(f, static_cast<uint32_t>(s.waitMs));
                },
                sequential, fleet))
            return 3;
        // Here a sequential run that did not happen makes the exit status 1.
        if (!sequential.ran) {
            std::printf("sequential: did not run: %s\n", sequential.why.c_str());
            sound = false;
        } else {
            seq = Summarise(sequential, fleet, s.records);
            Print("sequential (flat API: ConnectTcpTerminal to one terminal after another)",
                  sequential, seq, s.records);
            // The size check also requires that termsim started exactly the number of terminals
            // asked for.
            sound = sound && seq.sound && fleet.size() == static_cast<size_t>(s.terminals);
        }
    }
    if (s.mode == "concurrent" || s.mode == "both") {
        if (!RunOnFreshFleet(
                s, args,
                [&](const std::vector<TcpTerminal>& f) {
                    return RunConcurrent(f, static_cast<uint32_t>(s.waitMs),
                                         static_cast<int>(s.jobs));
                },
                concurrent, fleet))
            return 3;
        const std::string title =
            "concurrent (handle sessions, --jobs " + std::to_string(s.jobs) + ")";
        if (!concurrent.ran) {
            std::printf("%s: not run: %s\n", title.c_str(), concurrent.why.c_str());
        } else {
            const Summary con = Summarise(concurrent, fleet, s.records);
            Print(title.c_str(), concurrent, con, s.records);
            sound = sound && con.sound && fleet.size() == static_cast<size_t>(s.terminals);
        }
    }
    // Ratios are printed only when both runs happened and the sequential time is positive, which
    // keeps both divisions defined.
    if (sequential.ran && concurrent.ran && sequential.seconds > 0) {
        // The best a concurrent fetch can do: the slowest terminal, and an
        // out-of-reach one's wait running beside it.
        const double oneWait = seq.outOfReach ? seq.OneOutOfReach() : s.waitMs / 1000.0;
        // For example, a slowest terminal of 0.05 s and a 1.0 s wait give a bound of 1.05 s; a 2.1
        // s concurrent run then prints 2.000.
        const double bound = (seq.slowest ? seq.slowest->seconds : 0) + oneWait;
        std::printf("ratios\n  concurrent / sequential                           %8.3f\n",
                    concurrent.seconds / sequential.seconds);
        std::printf("  concurrent / (slowest single + one connect wait)  %8.3f\n",
                    concurrent.seconds / bound);
    }
    // The velk figure takes its own terminal, record and run counts, but uses the same termsim
    // path and wait time as the fleet runs.
    if (s.mode == "velk" || s.mode == "both") {
        CliFigureSettings c;
        c.termsim = s.termsim;
        c.velk = VELK_TOOL_PATH;
        c.anchor = VELK_ANCHOR_PATH;
        c.terminals = s.velkTerminals;
        c.records = s.velkRecords;
        c.waitMs = s.waitMs;
        c.runs = s.velkRuns;
        const CliFigure figure = RunCliFigure(c);
        std::printf("velk fleet --jobs 1 records fetch, %ld terminals, %ld records each, "
                    "against a plain C program making the same exchanges and durable writes (%ld "
                    "runs each, in turns, medians)\n",
                    c.terminals, c.records, c.runs);
        if (!figure.ran) {
            std::printf("  not run: %s\n", figure.why.c_str());
            sound = false;
        } else {
            // Per-terminal time divides by the terminal count: 12 s over 1000 terminals prints
            // 12.00 ms.
            std::printf("  velk fleet --jobs 1       %8.2f s (%.2f ms a terminal)\n",
                        figure.velkSeconds, 1000.0 * figure.velkSeconds / c.terminals);
            std::printf("  plain C program           %8.2f s (%.2f ms a terminal)\n",
                        figure.anchorSeconds, 1000.0 * figure.anchorSeconds / c.terminals);
            // The goal is only printed; the ratio does not change the exit status, only a figure
            // that did not run does.
            std::printf("  velk / plain program      %8.3f (goal 1.5 at most)\n",
                        figure.velkSeconds / figure.anchorSeconds);
        }
    }
    // sn runs only as the sole mode, so neither fetch mode nor the velk figure runs beside it.
    if (s.mode == "sn") {
        const SnFigure figure =
            RunSnFigure(s.termsim, VELK_TOOL_PATH, VELK_SN_ANCHOR_PATH, static_cast<int>(s.snRuns));
        std::printf("velk --port DEVICE sn as a whole process, against a C program making the same "
                    "exchange (%ld runs each, in turns, medians)\n",
                    s.snRuns);
        if (!figure.ran) {
            std::printf("  not run: %s\n", figure.why.c_str());
            sound = false;
        } else {
            std::printf("  velk --port DEVICE sn     %8.2f ms\n", figure.velkMedianMs);
            std::printf("  direct C program          %8.2f ms\n", figure.anchorMedianMs);
            std::printf("  velk / direct program     %8.3f (goal 2 at most)\n",
                        figure.velkMedianMs / figure.anchorMedianMs);
        }
    }
    // Any unsound result or figure that did not run among those that set sound gives 1; termsim
    // failing to start has already returned 3.
    return sound ? 0 : 1;
}
