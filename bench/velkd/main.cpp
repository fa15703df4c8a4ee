// velkdbench: velkd beside anchors, in one run, each figure as a ratio.
//  (a) decisions at the door: terminals calling at once against a store of
//      many cards; each call's time from its frame sent to the whole answer
//      received, p50 and p99, beside the anchor (anchor.h) doing the least a
//      host must: read the frame, look the card up, commit the event with the
//      same durability, answer. Rounds of the two alternate.
//  (b) records into the store: a fleet's records (termsim --fleet) fetched by
//      velkd into its store, records/s beside the library fetching them with
//      the same number of handle sessions and storing nothing.
//  (c) the same pass with some terminals dead (their TCP connect never
//      completes): its time beside the all-alive pass of (b).
#include "anchor.h"
#include "caller.h"
#include "modes.h"
#include "termsim_process.h"
#include "velkd_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace velkdbench;
using velk::fleetbench::TcpTerminal;
using velk::fleetbench::TermsimProcess;
using Clock = std::chrono::steady_clock;

namespace {

// Exit status 0 means every section that ran returned true.
const char kUsage[] =
    "usage: velkdbench [options]\n"
    "  --terminals N  terminals in the fleet (default 200)\n"
    "  --cards N      cards in the store for (a) (default 100000)\n"
    "  --calls N      calls of each terminal in each round of (a) (default 10)\n"
    "  --rounds N     rounds of (a), velkd and the anchor in turn (default 3)\n"
    "  --records N    records each terminal holds for (b) and (c) (default 500)\n"
    "  --dead N       terminals dead in (c) (default 20)\n"
    "  --jobs N       velkd's jobs and the library's sessions at once (default 64)\n"
    "  --only a|b|c   one section (c needs b's pass and runs it too)\n"
    "  --velkd PATH, --termsim PATH   the programs (default: the ones built with the bench)\n"
    "Exit status: 0 every figure measured and sound; 1 otherwise; 2 usage.\n";

// The defaults match the usage text; VELKD_PATH and TERMSIM_PATH come from the build.
struct Settings {
    long terminals = 200, cards = 100000, calls = 10, rounds = 3, records = 500, dead = 20,
         jobs = 64;
    std::string only;
    std::string velkd = VELKD_PATH, termsim = TERMSIM_PATH;
};

// Accepts only a whole base-10 number within [low, high]; out is untouched on failure.
bool ParseLong(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Returns -1 after help, 2 on any usage error, and 0 to run. Every other option takes the next
// argument as its value, so one in last place is rejected.
int ParseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "velkdbench: %s: a value is missing\n%s", a.c_str(), kUsage);
            return 2;
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--terminals")
            ok = ParseLong(v, 1, 4000, s.terminals);
        else if (a == "--cards")
            ok = ParseLong(v, 1, 10000000, s.cards);
        else if (a == "--calls")
            ok = ParseLong(v, 1, 100000, s.calls);
        else if (a == "--rounds")
            ok = ParseLong(v, 1, 1000, s.rounds);
        else if (a == "--records")
            ok = ParseLong(v, 0, 10000, s.records);
        else if (a == "--dead")
            ok = ParseLong(v, 0, 4000, s.dead);
        else if (a == "--jobs")
            ok = ParseLong(v, 1, 256, s.jobs);
        else if (a == "--only")
            ok = (s.only = v) == "a" || s.only == "b" || s.only == "c";
        else if (a == "--velkd")
            s.velkd = v;
        else if (a == "--termsim")
            s.termsim = v;
        else {
            std::fprintf(stderr, "velkdbench: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "velkdbench: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    // With dead below terminals, DeadList's addresses stay distinct and at least one terminal
    // lives.
    if (s.dead >= s.terminals) {
        std::fprintf(stderr, "velkdbench: --dead must be below --terminals\n");
        return 2;
    }
    return 0;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The value below which the share q of the values lie (nearest rank).
double Percentile(std::vector<double> v, double q) {
    // Example: with ten values, q = 0.5 gives 5.999999, so rank 5, the fifth smallest. The added
    // 0.999999 rounds q times n up, and the rank is kept within 1..n. An empty list gives 0.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(q * static_cast<double>(v.size()) + 0.999999);
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

// Addresses 1..n; the k-th of `off` dead ones at (k+1)*n/off.
std::string DeadList(long n, long off) {
    std::string list;
    for (long k = 0; k < off; ++k) {
        if (!list.empty()) list += ',';
        list += std::to_string((k + 1) * n / off);
    }
    return list;
}

// A folder for one velkd: its config, terminals file and store.
bool MakeSite(const std::string& dir, const std::vector<TcpTerminal>& fleet,
              const std::string& extra) {
    // The config names the store and the terminals file relative to the folder; extra is appended
    // as further lines.
    std::filesystem::create_directories(dir);
    std::ofstream terminals(dir + "/terminals");
    for (const TcpTerminal& t : fleet)
        terminals << "tcp 127.0.0.1:" << t.port << " " << t.address << "\n";
    std::ofstream config(dir + "/velkd.conf");
    config << "store = sqlite:velkd.db\nterminals = terminals\n" << extra;
    return bool(terminals) && bool(config);
}

bool StartFleet(TermsimProcess& termsim, const Settings& s, long records, long dead) {
    std::vector<std::string> args = {"--fleet",   std::to_string(s.terminals), "--base-port", "0",
                                     "--records", std::to_string(records)};
    // Dead terminals go to termsim as DeadList's addresses after --unreachable; a failed start is
    // reported here.
    if (dead > 0) {
        args.push_back("--unreachable");
        args.push_back(DeadList(s.terminals, dead));
    }
    std::string why;
    if (!termsim.Start(s.termsim, args, why)) {
        std::fprintf(stderr, "velkdbench: termsim: %s\n", why.c_str());
        return false;
    }
    return true;
}

// (a)
bool Decisions(const Settings& s, const std::string& root) {
    std::printf("(a) decisions: %ld terminals calling at once, %ld calls each a round, %ld rounds "
                "each; %ld cards in the store\n",
                s.terminals, s.calls, s.rounds, s.cards);
    TermsimProcess termsim;
    if (!StartFleet(termsim, s, 0, 0)) return false;
    const std::string dir = root + "/a";
    // The cards: the first 1% (at least one) in a group admitted everywhere, the
    // rest in a group of another site's terminal (looked up, then denied).
    const long staff = std::max(1L, s.cards / 100);
    std::vector<uint32_t> callCards;
    std::unordered_map<uint32_t, bool> anchorCards;
    {
        std::filesystem::create_directories(dir);
        std::ofstream csv(dir + "/cards.csv");
        for (long i = 0; i < s.cards; ++i) {
            // Cards are 0x10000000 plus i times 7919, written as eight upper-case hex digits, the
            // same form as the anchor's Hex. callCards takes every staff card and every
            // (cards/staff + 1)-th card after them; with 100000 cards that is the 1000 staff cards
            // and the 981 multiples of 101 from 1010 up.
            const uint32_t card = 0x10000000u + static_cast<uint32_t>(i) * 7919u;
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", card);
            csv << hex << (i < staff ? ",staff\n" : ",visitors\n");
            anchorCards[card] = i < staff;
            if (i < staff || i % (s.cards / staff + 1) == 0) callCards.push_back(card);
        }
        // Unknown cards: a fifth of the calls.
        const size_t known = callCards.size();
        // With those 1981 known cards, 1981/4 + 1 = 496 unknown ones make 496 of 2477, about a
        // fifth. They go to neither the CSV nor the anchor's map.
        for (size_t i = 0; i < known / 4 + 1; ++i)
            callCards.push_back(0x0F000000u + static_cast<uint32_t>(i));
    }
    // A throwaway anchor finds a free loopback port, and its destructor closes it again before
    // velkd is told to listen there. The value is 0 if the probe cannot start.
    const uint16_t listen = [] {
        Anchor probe({}, ":memory:");
        std::string why;
        return probe.Start(why) ? probe.Port() : uint16_t{0};
    }();
    MakeSite(
        dir, termsim.Terminals(),
        "listen = " + std::to_string(listen) +
            "\nhttp_listen = 0\npoll_interval_ms = 5000\ndecision_deadline_ms = 5000\njobs = " +
            std::to_string(s.jobs) + "\n");
    // One schedule always on; staff admitted under it; visitors under it only at ELSEWHERE; then
    // the import. Any failing command ends (a).
    for (const std::vector<std::string>& admin :
         {std::vector<std::string>{"schedules", "set", "day", "always"},
          {"groups", "set", "staff", "day"},
          {"groups", "set", "visitors", "day", "ELSEWHERE"},
          {"cards", "import", dir + "/cards.csv"}})
        if (VelkdProcess::Admin(s.velkd, dir, admin) != 0) {
            std::fprintf(stderr, "velkdbench: velkd %s failed\n", admin[0].c_str());
            return false;
        }
    VelkdProcess velkd;
    std::string why;
    const long n = s.terminals;
    // Calls start only once velkd reports ready and has pushed lists to at least every terminal,
    // within two minutes.
    if (!velkd.Start(s.velkd, dir, why) ||
        !velkd.WaitFor([n](const LogCounts& c) { return c.ready && c.listsPushed >= n; },
                       std::chrono::seconds(120))) {
        std::fprintf(stderr, "velkdbench: velkd did not get ready with %ld terminals online\n", n);
        return false;
    }
    Anchor anchor(anchorCards, dir + "/anchor.db");
    if (!anchor.Start(why)) {
        std::fprintf(stderr, "velkdbench: %s\n", why.c_str());
        return false;
    }
    CallRun atVelkd, atAnchor;
    const int terminals = static_cast<int>(s.terminals), calls = static_cast<int>(s.calls);
    // Each round runs velkd and then the anchor, both with seed r.
    for (long r = 0; r < s.rounds; ++r) {
        for (auto [port, into] :
             {std::pair{listen, &atVelkd}, std::pair{anchor.Port(), &atAnchor}}) {
            CallRun run = CallAtOnce(port, terminals, calls, callCards, static_cast<uint32_t>(r));
            into->micros.insert(into->micros.end(), run.micros.begin(), run.micros.end());
            into->failed += run.failed;
            if (into->why.empty()) into->why = run.why;
        }
    }
    anchor.Stop();
    // Read before Stop; any call that got default_decision makes (a) unsound.
    const long defaulted = velkd.Counts().defaulted;
    velkd.Stop();
    termsim.Stop();
    const double p50 = Percentile(atVelkd.micros, 0.50), p99 = Percentile(atVelkd.micros, 0.99);
    const double a50 = Percentile(atAnchor.micros, 0.50), a99 = Percentile(atAnchor.micros, 0.99);
    std::printf("                      p50 ms    p99 ms   answered  failed\n");
    std::printf("  velkd             %8.2f  %8.2f   %8zu  %6ld\n", p50 / 1000, p99 / 1000,
                atVelkd.micros.size(), atVelkd.failed);
    std::printf("  anchor            %8.2f  %8.2f   %8zu  %6ld\n", a50 / 1000, a99 / 1000,
                atAnchor.micros.size(), atAnchor.failed);
    // A zero anchor percentile prints ratio 0 instead of dividing.
    std::printf("  ratio velkd/anchor  p50 %.2f   p99 %.2f   (goal: p99 <= 1.5)\n",
                a50 > 0 ? p50 / a50 : 0, a99 > 0 ? p99 / a99 : 0);
    if (defaulted > 0) std::printf("  ** %ld calls got default_decision **\n", defaulted);
    if (!atVelkd.why.empty()) std::printf("  velkd: %s\n", atVelkd.why.c_str());
    if (!atAnchor.why.empty()) std::printf("  anchor: %s\n", atAnchor.why.c_str());
    return atVelkd.failed == 0 && atAnchor.failed == 0 && defaulted == 0;
}

// One velkd pass over a fresh fleet: from its start until every living
// terminal's records are stored and every dead one was tried. Seconds, < 0
// when it did not end within the limit.
double VelkdPass(const Settings& s, const std::string& dir, long dead) {
    TermsimProcess termsim;
    if (!StartFleet(termsim, s, s.records, dead)) return -1;
    MakeSite(dir, termsim.Terminals(),
             "http_listen = 0\npoll_interval_ms = 3600000\njobs = " + std::to_string(s.jobs) +
                 "\n");
    // Only living terminals' records are expected; the dead count once velkd logs them as missed.
    const long want = (s.terminals - dead) * s.records;
    VelkdProcess velkd;
    std::string why;
    // The clock starts before velkd does, so the pass includes its startup.
    const auto start = Clock::now();
    if (!velkd.Start(s.velkd, dir, why)) return -1;
    const bool done = velkd.WaitFor(
        [&](const LogCounts& c) { return c.recordsStored >= want && c.missed >= dead; },
        std::chrono::seconds(300));
    const double seconds = Seconds(Clock::now() - start);
    const long stored = velkd.Counts().recordsStored;
    velkd.Stop();
    termsim.Stop();
    // A pass that timed out, or stored other than exactly want, returns -1, which the caller
    // treats as failure.
    if (!done || stored != want) {
        std::printf("  ** velkd stored %ld records of %ld **\n", stored, want);
        return -1;
    }
    return seconds;
}

// (b) and (c)
bool Records(const Settings& s, const std::string& root, bool withDead) {
    const long all = s.terminals * s.records;
    std::printf("(b) records into the store: %ld terminals x %ld records, %ld at once\n",
                s.terminals, s.records, s.jobs);
    // The velkd pass uses its own fleet; the library then gets a fresh fleet with the same records
    // and jobs.
    const double alive = VelkdPass(s, root + "/b", 0);
    TermsimProcess termsim;
    if (alive < 0 || !StartFleet(termsim, s, s.records, 0)) return false;
    const auto run =
        velk::fleetbench::RunConcurrent(termsim.Terminals(), 1000, static_cast<int>(s.jobs));
    termsim.Stop();
    long fetched = 0;
    for (const auto& t : run.terminals)
        fetched += t.records;
    std::printf("                              seconds   records/s\n");
    // Example: 200 x 500 = 100000 records in 20 s prints 5000 records/s.
    std::printf("  velkd into its store       %8.2f  %10.0f\n", alive, all / alive);
    std::printf("  library alone, no store    %8.2f  %10.0f\n", run.seconds, fetched / run.seconds);
    std::printf("  ratio velkd/library  %.2f   (goal: >= 0.5)\n",
                (all / alive) / (fetched / run.seconds));
    if (fetched != all) std::printf("  ** the library fetched %ld of %ld **\n", fetched, all);
    if (!withDead) return fetched == all;
    // (c) uses (b)'s all-alive seconds as its baseline, and only a failed pass in (c) changes the
    // result.
    std::printf("(c) the pass with %ld of the %ld terminals dead (connect never completes)\n",
                s.dead, s.terminals);
    const double dead = VelkdPass(s, root + "/c", s.dead);
    if (dead < 0) return false;
    std::printf("  all alive %8.2f s, %ld dead %8.2f s: ratio %.2f   (goal: <= 1.2)\n", alive,
                s.dead, dead, dead / alive);
    return fetched == all;
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    // -1 (help) exits 0; 2 is the usage status.
    if (const int rc = ParseArgs(argc, argv, s)) return rc < 0 ? 0 : rc;
    char root[] = "/tmp/velkdbenchXXXXXX";
    if (mkdtemp(root) == nullptr) {
        std::perror("velkdbench: mkdtemp");
        return 1;
    }
    bool sound = true;
    // Each section runs before it is joined with sound, so a failure in (a) does not skip the
    // rest. --only c runs Records with dead terminals, after (b)'s pass.
    if (s.only.empty() || s.only == "a") sound = Decisions(s, root) && sound;
    if (s.only != "a") sound = Records(s, root, s.only != "b") && sound;
    if (sound)
        std::filesystem::remove_all(root);
    else
        std::printf("velkdbench: what it ran is kept in %s\n", root);
    return sound ? 0 : 1;
}
