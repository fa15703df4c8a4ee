// termsim --call PORT: the caller mode's command line. Several callers run
// at once when asked, hostile peers alongside them if asked too; each honest
// caller prints what it received, and the exit code is 0 when every caller
// that waits for an answer got its own (none lost, none for another terminal).
#include "caller.h"
#include "command_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <thread>
#include <vector>

namespace velk::termsim {

namespace {

// Printed to stdout for --help, and to stderr for an unknown option or a missing port.
void CallerUsage(FILE* out) {
    std::fputs("usage: termsim --call PORT [options]\n"
               "  call a host in server mode as a network terminal: send a real-time record\n"
               "  frame (command 0x03, one 28-byte record) and check the answer\n"
               "      --host IP          the host's address (default 127.0.0.1)\n"
               "  -a, --address N        terminal address (default 1)\n"
               "      --callers N        N callers at once (default 1), terminal addresses N,\n"
               "                         N+1, ...: an answer for another terminal is wrong\n"
               "      --expect-echo      the host echoes the record's sequence as its answer's\n"
               "                         data (4 bytes): an answer with other data is wrong\n"
               "      --timeout MS       bound on the connect and on the wait for the answer\n"
               "                         (default 15000)\n"
               "  -q, --quiet            print only the summary\n"
               "misbehaviour (each caller):\n"
               "      --send-nothing     connect and send nothing\n"
               "      --close-at-once    connect and close at once\n"
               "      --pieces N         send the frame in N pieces (--piece-gap MS between)\n"
               "      --go-away MS       send the frame, reset the connection MS ms later\n"
               "hostile peers alongside the callers (each kind may be given several times):\n"
               "      --lead MS          the hostile peers start first, the callers MS ms later\n"
               "                         (default 200)\n"
               "      --hostile KIND[:N]\n"
               "                         N peers (default 1) of KIND: close (connect and close),\n"
               "                         silent (send nothing), stall (lead bytes and part of a\n"
               "                         frame), flood (--flood-bytes N garbage, default 1 MB),\n"
               "                         never-read (frame, then hold --hold MS unread), go-away\n"
               "                         (as --go-away)\n",
               out);
}

} // namespace

// Scans every argument itself, so the mode is found wherever --call stands, written as either
// --call PORT or --call=PORT.
bool WantsCallerMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--call") == 0 || std::strncmp(argv[i], "--call=", 7) == 0)
            return true;
    return false;
}

// Parses the options and starts the hostile peer threads, then runs and joins the caller threads.
// The peers are joined only after the summary is printed.
int CallerMain(int argc, char** argv) {
    CallerOptions options;
    long callers = 1;
    long leadMs = 200;
    bool quiet = false;
    std::vector<std::pair<CallerBehaviour, long>> hostiles;
    bool havePort = false;
    // Long-only option codes start at 256, above any character getopt_long returns for the short
    // options a, q and h.
    enum {
        kCall = 256,
        kHost,
        kCallers,
        kTimeout,
        kSendNothing,
        kCloseAtOnce,
        kPieces,
        kGap,
        kGoAway,
        kHostile,
        kLead,
        kFloodBytes,
        kHold,
        kEcho
    };
    static const option longOptions[] = {
        {"call", required_argument, nullptr, kCall},
        {"host", required_argument, nullptr, kHost},
        {"address", required_argument, nullptr, 'a'},
        {"callers", required_argument, nullptr, kCallers},
        {"timeout", required_argument, nullptr, kTimeout},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"send-nothing", no_argument, nullptr, kSendNothing},
        {"close-at-once", no_argument, nullptr, kCloseAtOnce},
        {"pieces", required_argument, nullptr, kPieces},
        {"piece-gap", required_argument, nullptr, kGap},
        {"go-away", required_argument, nullptr, kGoAway},
        {"hostile", required_argument, nullptr, kHostile},
        {"lead", required_argument, nullptr, kLead},
        {"flood-bytes", required_argument, nullptr, kFloodBytes},
        {"hold", required_argument, nullptr, kHold},
        {"expect-echo", no_argument, nullptr, kEcho},
        {nullptr, 0, nullptr, 0},
    };
    const auto bad = BadValue;
    long v = 0;
    int c = 0;
    // Resets getopt's scan so parsing starts at argv[1], even if getopt already ran over argv in
    // this process.
    optind = 1;
    while ((c = getopt_long(argc, argv, "a:qh", longOptions, nullptr)) != -1) {
        switch (c) {
        case kCall:
            // Port 0 is refused. Only --call sets havePort, which is required once parsing ends.
            if (!ParseNumber(optarg, 1, 0xFFFF, v)) return bad("--call");
            options.port = static_cast<uint16_t>(v);
            havePort = true;
            break;
        case kHost:
            options.host = optarg;
            break;
        case 'a':
            if (!ParseNumber(optarg, 0, 0xFFFF, v)) return bad("--address");
            options.address = static_cast<uint16_t>(v);
            break;
        case kCallers:
            if (!ParseNumber(optarg, 1, 1000, callers)) return bad("--callers");
            break;
        case kTimeout:
            if (!ParseNumber(optarg, 1, 600000, v)) return bad("--timeout");
            options.timeoutMs = static_cast<int>(v);
            break;
        case 'q':
            quiet = true;
            break;
        case 'h':
            CallerUsage(stdout);
            return 0;
        case kSendNothing:
            options.behaviour = CallerBehaviour::SendNothing;
            break;
        case kCloseAtOnce:
            options.behaviour = CallerBehaviour::CloseAtOnce;
            break;
        // Each behaviour option overwrites options.behaviour, so the last one given wins. --pieces
        // both picks Pieces and sets the count, while --piece-gap alone picks no behaviour.
        case kPieces:
            if (!ParseNumber(optarg, 1, 1000, v)) return bad("--pieces");
            options.behaviour = CallerBehaviour::Pieces;
            options.pieces = static_cast<int>(v);
            break;
        case kGap:
            if (!ParseNumber(optarg, 0, 60000, v)) return bad("--piece-gap");
            options.pieceGapMs = static_cast<int>(v);
            break;
        case kGoAway:
            if (!ParseNumber(optarg, 0, 60000, v)) return bad("--go-away");
            options.behaviour = CallerBehaviour::GoAway;
            options.goAwayAfterMs = static_cast<int>(v);
            break;
        case kHostile: {
            // KIND[:N] is split at the first colon: flood:3 gives three Flood peers and plain
            // stall gives one Stall peer. Since CallerBehaviourByName refuses record, a hostile
            // peer is never a Record caller.
            std::string kind = optarg;
            long n = 1;
            const size_t colon = kind.find(':');
            if (colon != std::string::npos) {
                if (!ParseNumber(kind.c_str() + colon + 1, 1, 5000, n)) return bad("--hostile");
                kind.resize(colon);
            }
            CallerBehaviour b;
            if (!CallerBehaviourByName(kind.c_str(), b)) return bad("--hostile");
            hostiles.emplace_back(b, n);
            break;
        }
        case kLead:
            if (!ParseNumber(optarg, 0, 600000, leadMs)) return bad("--lead");
            break;
        case kFloodBytes:
            if (!ParseNumber(optarg, 1, 1L << 30, v)) return bad("--flood-bytes");
            options.floodBytes = static_cast<size_t>(v);
            break;
        case kHold:
            if (!ParseNumber(optarg, 0, 600000, v)) return bad("--hold");
            options.holdMs = static_cast<int>(v);
            break;
        case kEcho:
            options.expectEcho = true;
            break;
        // Also reached for getopt_long's '?' on an unknown option or a missing argument.
        default:
            CallerUsage(stderr);
            return 2;
        }
    }
    if (!havePort) {
        CallerUsage(stderr);
        return 2;
    }

    // The hostile peers first; the callers once they have had --lead ms.
    std::vector<std::thread> peers;
    size_t hostileCount = 0;
    for (const auto& [behaviour, n] : hostiles) {
        for (long i = 0; i < n; ++i) {
            // Each peer copies every parsed option, including the base address, sequence 0,
            // timeout, floodBytes and holdMs, with only the behaviour replaced. Its result is
            // discarded.
            CallerOptions peer = options;
            peer.behaviour = behaviour;
            peers.emplace_back([peer] { Call(peer); });
            ++hostileCount;
        }
    }
    // The lead pause happens only when hostile peers were asked for.
    if (!hostiles.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(leadMs));

    // The vector is sized before any thread starts and never resized while they run, so each
    // thread writes only its own slot i through the captured reference. The joins come before any
    // read.
    std::vector<CallResult> results(static_cast<size_t>(callers));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        CallerOptions mine = options;
        // Caller i sends sequence i from the base address plus i: --address 5 --callers 3 gives
        // addresses 5, 6 and 7 with sequences 0, 1 and 2.
        mine.sequence = static_cast<uint32_t>(i);
        mine.address = static_cast<uint16_t>(options.address + i);
        threads.emplace_back([mine, &results, i] { results[i] = Call(mine); });
    }
    for (auto& t : threads)
        t.join();

    // Only Record and Pieces callers wait for an answer. For any other behaviour, the summary
    // omits the lost and wrong counts and the exit code is 0.
    const bool waitsForAnswer = options.behaviour == CallerBehaviour::Record ||
                                options.behaviour == CallerBehaviour::Pieces;
    size_t answered = 0, wrong = 0, lost = 0;
    double slowestMs = 0;
    // Each caller counts in exactly one of answered, wrong or lost. Lost covers no answer, an
    // unsound answer and a failed connect.
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].answersRecord)
            ++answered;
        else if (results[i].wrongAnswer)
            ++wrong;
        else
            ++lost;
        // answerMs stays 0 for calls that ended before reading, so they never raise slowestMs.
        slowestMs = std::max(slowestMs, results[i].answerMs);
        if (!quiet)
            std::printf("termsim: caller %zu: %s\n", i + 1, DescribeCall(results[i]).c_str());
    }
    std::printf("termsim: %zu callers to %s:%u, %zu answered with their own answer", results.size(),
                options.host.c_str(), options.port, answered);
    if (waitsForAnswer)
        std::printf(", %zu lost, %zu wrong (for another terminal); slowest %.0f ms", lost, wrong,
                    slowestMs);
    if (hostileCount > 0) std::printf("; %zu hostile peers alongside", hostileCount);
    std::printf("\n");
    // Flushed before joining the peers, which can run long (a never-read peer holds for holdMs,
    // 15000 by default), so the summary shows without waiting for them.
    std::fflush(stdout);
    for (auto& t : peers)
        t.join();
    // Exits with 1 only when callers that wait for an answer did not all get their own.
    return !waitsForAnswer || answered == results.size() ? 0 : 1;
}

} // namespace velk::termsim
