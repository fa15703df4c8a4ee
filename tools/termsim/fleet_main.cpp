// termsim --fleet / --tcp-ports: the command line of the fleet mode, many
// terminals in one process (see fleet.h).
#include "fleet_main.h"

#include "command_line.h"
#include "console.h"
#include "fleet.h"
#include "number_list.h"
#include "os/socket.h"
#include "record_store.h"
#include "site_calls.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <memory>
#include <string>
#include <vector>

namespace velk::termsim {

namespace {

// The most data SendRealTimeResponse's 3000 bytes leave room for in an answer frame.
constexpr size_t kMaxAnswerData = 2990;

// Printed to standard output for -h/--help, and to standard error after an option getopt_long does
// not know.
const char kUsage[] =
    "usage: termsim --fleet N [--base-port P] [options]\n"
    "       termsim --tcp-ports P-Q [options]\n"
    "plays many terminals in one process, each with its own card, records and settings:\n"
    "all on one serial line (a pseudo-terminal, or --device), each answering its own\n"
    "address, and each on a loopback TCP port of its own when ports are given.\n"
    "  --fleet N            N terminals (1-4096) at addresses A to A+N-1\n"
    "  --base-port P        also over TCP: the terminal at address A+i on 127.0.0.1:P+i\n"
    "                       (0: any free ports)\n"
    "  --tcp-ports P-Q      one terminal per port P to Q (as --fleet Q-P+1 --base-port P)\n"
    "  -a, --address A      the first terminal's address (default 1)\n"
    "  -d, --device PATH    use this serial device instead of a pseudo-terminal\n"
    "  -b, --baud N         baud rate for --device (default 115200)\n"
    "  -u, --uid HEX        the UID of the card on every reader, 8 hex digits\n"
    "      --no-card        start with no card on any reader\n"
    "      --records N      each terminal starts with N stored card swipe records (0-10000)\n"
    "terminals out of reach (LIST: addresses, e.g. 3,10,20-29):\n"
    "      --offline LIST     switched off: the TCP port refuses connections at once\n"
    "      --unreachable LIST the TCP connect never completes: the host waits its whole\n"
    "                         connect wait (the port listens with a full accept queue)\n"
    "      --silent LIST      accept a TCP connection and read requests, never answer\n"
    "      --slow LIST        answer --slow-ms MS late (default 1000)\n"
    "  (on the serial line the offline, unreachable and silent ones never answer)\n"
    "Each terminal has a serial number of its own, kept through InitTerminal: VK100001 for\n"
    "the first (address A), VK100002 for the next, and so on (VK100001 plus its index).\n"
    "It prints the line, then one line per TCP terminal (\"terminal A on tcp\n"
    "127.0.0.1:PORT\", and its state when not online), then \"termsim: N terminals ready\".\n"
    "standard input: state | quit\n"
    "the site calls its host (server mode), once the terminals are ready:\n"
    "      --call-host PORT   each terminal (but the offline, unreachable and silent ones)\n"
    "                         calls the host's PORT, sends a real-time record frame\n"
    "                         (command 0x03) with the next card of --cards, waits for the\n"
    "                         answer and hangs up\n"
    "      --host IP          the host's address (default 127.0.0.1)\n"
    "      --cards FILE       the cards, one a line: 8 hex digits and the decision\n"
    "                         expected, allow or deny (# starts a comment); call k of all\n"
    "                         takes the list's card k, round and round\n"
    "      --allow-answer HEX the data of the host's answer that allows (default 00)\n"
    "      --deny-answer HEX  the data of the host's answer that denies (default 01)\n"
    "      --calls N          calls per terminal (default 1)\n"
    "      --at-once N        at most N terminals in a call at once (default: all)\n"
    "      --pause MS         pause between a terminal's calls (default 0)\n"
    "      --answer-timeout MS  bound on each call's connect and answer (default 10000)\n"
    "      --keep-serving     serve on after the calls, until quit or a signal\n"
    "  Each answer must be one frame for the caller's address and command 0x03 carrying\n"
    "  the expected decision's data. A line on standard error tells each of the first 20\n"
    "  calls answered wrongly or not at all, then standard output gets one JSON line:\n"
    "  {\"summary\":\"calls\",\"host\":\"IP:PORT\",\"calls\":N,\"allowed\":N,\"denied\":N,\n"
    "  \"wrong\":N,\"no_answer\":N,\"p50_ms\":T,\"p99_ms\":T} (allowed and denied count the\n"
    "  right answers; T the time from the connect to the whole answer, null when none\n"
    "  came). The exit status is 1 when any call was answered wrongly or not at all.\n";

// Reads the card list named path; false with the reason printed.
bool LoadCards(const char* path, std::vector<SiteCard>& cards) {
    // 64 << 20 is 67108864 bytes. The size is checked after each append, so at most one 64 KiB
    // chunk beyond the limit is ever held.
    constexpr size_t kMaxFileBytes = 64 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "termsim: cannot read the card list %s\n", path);
        return false;
    }
    std::string text;
    char chunk[65536];
    // The final short read fails the stream but still leaves bytes in gcount, so the last partial
    // chunk is appended too.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes) {
            std::fprintf(stderr, "termsim: the card list %s is larger than 64 MiB\n", path);
            return false;
        }
    }
    std::string error;
    if (!ParseSiteCards(text, path, cards, error)) {
        std::fprintf(stderr, "termsim: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Each terminal is locked in turn, so the record total is not one snapshot of the fleet; the frame
// and connection counters are read without a lock.
void PrintState(Fleet& fleet) {
    size_t records = 0;
    uint64_t frames = 0;
    uint64_t connections = 0;
    for (size_t i = 0; i < fleet.Size(); ++i) {
        records += fleet.WithTerminal(i, [](Terminal& t) { return t.Records().Size(); });
        frames += fleet.FramesReceived(i);
        connections += fleet.Connections(i);
    }
    std::printf("termsim: %zu terminals, %zu stored records in all, %llu requests, %llu TCP "
                "connections\n",
                fleet.Size(), records, static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(connections));
}

} // namespace

// Matches an argument equal to --fleet or --tcp-ports, or one of them followed by =value; --fleets
// does not match.
bool WantsFleetMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* name : {"--fleet", "--tcp-ports"}) {
            const size_t n = std::strlen(name);
            if (std::strncmp(argv[i], name, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    return false;
}

int FleetMain(int argc, char** argv) {
    // Long-only option codes start at 256 so they never collide with a short option character
    // returned by getopt_long.
    enum {
        kFleet = 256,
        kBasePort,
        kTcpPorts,
        kNoCard,
        kRecords,
        kOffline,
        kUnreachable,
        kSilent,
        kSlow,
        kSlowMs,
        kCallHost,
        kHost,
        kCards,
        kAllowAnswer,
        kDenyAnswer,
        kCalls,
        kAtOnce,
        kPause,
        kAnswerTimeout,
        kKeepServing
    };
    // The fleet's own long options go through WithLineOptions, and getopt_long is given its
    // result.
    const std::vector<option> longOptions = WithLineOptions({
        {"fleet", required_argument, nullptr, kFleet},
        {"base-port", required_argument, nullptr, kBasePort},
        {"tcp-ports", required_argument, nullptr, kTcpPorts},
        {"help", no_argument, nullptr, 'h'},
        {"no-card", no_argument, nullptr, kNoCard},
        {"records", required_argument, nullptr, kRecords},
        {"offline", required_argument, nullptr, kOffline},
        {"unreachable", required_argument, nullptr, kUnreachable},
        {"silent", required_argument, nullptr, kSilent},
        {"slow", required_argument, nullptr, kSlow},
        {"slow-ms", required_argument, nullptr, kSlowMs},
        {"call-host", required_argument, nullptr, kCallHost},
        {"host", required_argument, nullptr, kHost},
        {"cards", required_argument, nullptr, kCards},
        {"allow-answer", required_argument, nullptr, kAllowAnswer},
        {"deny-answer", required_argument, nullptr, kDenyAnswer},
        {"calls", required_argument, nullptr, kCalls},
        {"at-once", required_argument, nullptr, kAtOnce},
        {"pause", required_argument, nullptr, kPause},
        {"answer-timeout", required_argument, nullptr, kAnswerTimeout},
        {"keep-serving", no_argument, nullptr, kKeepServing},
    });
    const std::string shortOptions = std::string(kLineShortOptions) + "h";
    FleetOptions options;
    SimulatorOptions line; // the first address, the device, its baud rate, the card
    // count stays 0 when neither --fleet nor --tcp-ports is given; the fleet then has no members,
    // and Start fails with "a fleet needs at least one terminal", exiting 1.
    long count = 0;
    long value = 0;
    long last = 0;
    long slowMs = 1000;
    // The lists as given; checked against the fleet's addresses once all is read.
    std::vector<std::pair<Presence, std::string>> lists;
    // The site's calls to its host.
    SiteCallOptions site;
    site.payloads.allow = {0x00};
    site.payloads.deny = {0x01};
    bool calling = false;
    bool keepServing = false;
    const char* cardsPath = nullptr;
    const auto bad = BadValue;
    bool badLine = false;
    int c = 0;
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        // Options taken by TakeLineOption fill line; badLine reports a value it refused, and that
        // ends the program with status 2.
        if (TakeLineOption(c, optarg, line, badLine)) {
            if (badLine) return 2;
            continue;
        }
        switch (c) {
        case kFleet:
            // --fleet and --tcp-ports both set count, so the last one given decides it.
            if (!ParseNumber(optarg, 1, Fleet::kMaxMembers, count)) return bad("--fleet");
            break;
        case kBasePort:
            if (!ParseNumber(optarg, 0, 0xFFFF, value)) return bad("--base-port");
            options.tcp = true;
            options.basePort = static_cast<uint16_t>(value);
            break;
        case kTcpPorts:
            // --tcp-ports 9000-9009 gives ten terminals on ports 9000 to 9009; a range of more
            // than kMaxMembers ports is refused.
            if (!ParseRange(optarg, 1, 0xFFFF, value, last) ||
                last - value + 1 > static_cast<long>(Fleet::kMaxMembers))
                return bad("--tcp-ports");
            options.tcp = true;
            options.basePort = static_cast<uint16_t>(value);
            count = last - value + 1;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        case kNoCard:
            options.cardPresent = false;
            break;
        case kRecords:
            if (!ParseNumber(optarg, 0, RecordStore::kCapacity, value)) return bad("--records");
            options.records = static_cast<size_t>(value);
            break;
        case kOffline:
        case kUnreachable:
        case kSilent:
        case kSlow: {
            const Presence p = c == kOffline       ? Presence::Offline
                               : c == kUnreachable ? Presence::Unreachable
                               : c == kSilent      ? Presence::Silent
                                                   : Presence::Slow;
            lists.emplace_back(p, optarg);
            break;
        }
        case kSlowMs:
            if (!ParseNumber(optarg, 0, 600000, slowMs)) return bad("--slow-ms");
            break;
        case kCallHost:
            if (!ParseNumber(optarg, 1, 0xFFFF, value)) return bad("--call-host");
            site.port = static_cast<uint16_t>(value);
            calling = true;
            break;
        case kHost: {
            uint32_t ip = 0;
            // The address is parsed only to check it; the text itself is kept as the host.
            if (!os::ParseIpv4(optarg, ip)) return bad("--host");
            site.host = optarg;
            break;
        }
        case kCards:
            cardsPath = optarg;
            break;
        case kAllowAnswer:
        case kDenyAnswer: {
            std::vector<uint8_t>& payload =
                c == kAllowAnswer ? site.payloads.allow : site.payloads.deny;
            // An answer's data must fit in kMaxAnswerData bytes.
            if (!ParseHexBytes(optarg, payload) || payload.size() > kMaxAnswerData)
                return bad(c == kAllowAnswer ? "--allow-answer" : "--deny-answer");
            break;
        }
        case kCalls:
            if (!ParseNumber(optarg, 1, 1000000, value)) return bad("--calls");
            site.callsPerTerminal = static_cast<size_t>(value);
            break;
        case kAtOnce:
            if (!ParseNumber(optarg, 1, 1000, value)) return bad("--at-once");
            site.atOnce = static_cast<size_t>(value);
            break;
        case kPause:
            // pauseMs and timeoutMs are parsed directly into the site options.
            if (!ParseNumber(optarg, 0, 600000, site.pauseMs)) return bad("--pause");
            break;
        case kAnswerTimeout:
            if (!ParseNumber(optarg, 1, 600000, site.timeoutMs)) return bad("--answer-timeout");
            break;
        case kKeepServing:
            keepServing = true;
            break;
        default:
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "termsim: unexpected argument %s\n", argv[optind]);
        return 2;
    }
    // --call-host and --cards must be given together or not at all.
    if (calling != (cardsPath != nullptr)) {
        std::fprintf(stderr, "termsim: %s\n",
                     calling ? "--call-host needs --cards FILE"
                             : "--cards goes with --call-host PORT");
        return 2;
    }
    // With identical allow and deny data, a host's answer could not be told apart as either
    // decision.
    if (calling && site.payloads.allow == site.payloads.deny) {
        std::fprintf(stderr, "termsim: the allow and the deny answer are alike\n");
        return 2;
    }
    // The card file is read only after every command-line check has passed.
    if (cardsPath != nullptr && !LoadCards(cardsPath, site.cards)) return 2;
    const long first = line.address;
    options.device = line.device;
    options.baud = line.baud;
    options.uid = line.uid;
    // From address 65000, 1000 terminals would end at 65999, so this is refused before any members
    // are made.
    if (first + count - 1 > 0xFFFF) {
        std::fprintf(stderr, "termsim: %ld terminals from address %ld go beyond address 65535\n",
                     count, first);
        return 2;
    }
    for (long a = first; a < first + count; ++a)
        options.members.push_back({static_cast<uint16_t>(a), Presence::Online, 0});
    for (const auto& [presence, text] : lists) {
        const std::string option = std::string("--") + PresenceName(presence);
        std::vector<long> addresses;
        // Addresses in a list can be parsed anywhere in 0-65535 and are checked against the
        // fleet's range just below.
        if (!ParseNumberList(text.c_str(), 0, 0xFFFF, addresses)) return bad(option.c_str());
        for (long a : addresses) {
            if (a < first || a >= first + count) {
                std::fprintf(stderr, "termsim: %s: no terminal at address %ld (they are %ld-%ld)\n",
                             option.c_str(), a, first, first + count - 1);
                return 2;
            }
            FleetMember& m = options.members[static_cast<size_t>(a - first)];
            // A terminal can hold only one presence, so an address given twice is refused, even
            // within one list.
            if (m.presence != Presence::Online) {
                std::fprintf(stderr, "termsim: terminal %ld is both %s and %s\n", a,
                             PresenceName(m.presence), PresenceName(presence));
                return 2;
            }
            m.presence = presence;
            // slowMs is final by now, since every option has been read, so --slow-ms applies
            // wherever it appears.
            m.delayMs = presence == Presence::Slow ? static_cast<int>(slowMs) : 0;
        }
    }

    Fleet fleet(options);
    std::string error;
    // A failed Start leaves nothing open, and the program exits with status 1 rather than the
    // usage status 2.
    if (!fleet.Start(&error)) {
        std::fprintf(stderr, "termsim: %s\n", error.c_str());
        return 1;
    }
    // Signals are caught only once the fleet is up, so a failure before this point exits without
    // serving.
    CatchStopSignals();
    std::printf("termsim: terminals %ld-%ld on %s\n", first, first + count - 1,
                fleet.LinePath().c_str());
    for (size_t i = 0; options.tcp && i < fleet.Size(); ++i) {
        const FleetMember& m = fleet.Member(i);
        std::printf("termsim: terminal %u on tcp 127.0.0.1:%u", m.address, fleet.Port(i));
        if (m.presence == Presence::Slow)
            std::printf(" slow (%d ms)", m.delayMs);
        else if (m.presence != Presence::Online)
            std::printf(" %s", PresenceName(m.presence));
        std::printf("\n");
    }
    // "terminals ready" is printed after the line and every TCP port, so a reader can wait for
    // this line before connecting.
    std::printf("termsim: %zu terminals ready\n", fleet.Size());
    std::fflush(stdout);

    // Switched-off and silent terminals make no calls.
    std::unique_ptr<SiteCalls> calls;
    if (calling) {
        std::vector<uint16_t> addresses;
        std::vector<size_t> members;
        for (size_t i = 0; i < fleet.Size(); ++i) {
            const Presence p = fleet.Member(i).presence;
            // Call index k maps to fleet member members[k]; only Online and Slow terminals place
            // calls.
            if (p == Presence::Online || p == Presence::Slow) {
                addresses.push_back(fleet.Member(i).address);
                members.push_back(i);
            }
        }
        // members is captured by copy and fleet by reference. Each call reads its terminal's
        // current clock setting under the fleet lock.
        calls = std::make_unique<SiteCalls>(site, addresses, [&fleet, members](size_t i) {
            return fleet.WithTerminal(members[i], [](Terminal& t) { return t.Settings().clock; });
        });
        calls->Start();
    }
    bool reported = false;
    // Once the calls are over: what went wrong on standard error, the summary line.
    auto report = [&] {
        // Runs at most once, whether the calls finished or the program was stopped first.
        if (!calls || reported) return;
        // Stop and Wait come before the faults and the tally are read, so nothing is still
        // changing them.
        calls->Stop();
        calls->Wait();
        reported = true;
        for (const std::string& fault : calls->Faults())
            std::fprintf(stderr, "termsim: %s\n", fault.c_str());
        std::printf("%s\n", calls->Tally().SummaryJson(site.host, site.port).c_str());
        std::fflush(stdout);
    };

    ServeConsole(
        [&fleet](const std::string& typed) {
            if (typed == "state") {
                PrintState(fleet);
            } else if (typed == "quit") {
                AskToStop();
            } else if (!typed.empty()) {
                std::printf("termsim: commands are state, quit\n");
            }
            std::fflush(stdout);
        },
        [&] {
            // Each time ServeConsole runs this callback, it checks for finished calls; when they
            // are done, the report is printed and serving ends, unless --keep-serving was given.
            if (calls && !reported && calls->Done()) {
                report();
                if (!keepServing) AskToStop();
            }
        });
    report(); // stopped before the calls were over: the calls made so far
    // The fleet is stopped before the final state is printed, so the counters no longer move.
    fleet.Stop();
    PrintState(fleet);
    // Without calls the exit status is 0; with calls it is 1 when any call was answered wrongly or
    // not at all.
    return calls && !calls->Tally().AllRight() ? 1 : 0;
}

} // namespace velk::termsim
