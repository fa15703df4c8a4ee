// termsim: plays one card terminal on a serial line for trying out a host.
// Opens a pseudo-terminal and prints the device a host should open (or uses
// --device), then answers requests until interrupted; with --tcp it also
// answers over TCP on a loopback port, as a network terminal. Lines typed on
// standard input act on the terminal: remove, place, record, store, finger N,
// lift, state, quit.
#include "caller.h"
#include "card_options.h"
#include "command_line.h"
#include "console.h"
#include "fleet_main.h"
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <getopt.h>
#include <string>

using velk::termsim::BadValue;
using velk::termsim::Faults;
using velk::termsim::ParseHexBytes;
using velk::termsim::ParseNumber;
using velk::termsim::Simulator;
using velk::termsim::SimulatorOptions;

namespace {

// Prints the plain mode's options, then appends the card options' own usage text. The same text
// goes to stdout for --help and to stderr for an unknown option.
void Usage(FILE* out) {
    std::fputs(
        "usage: termsim [options]\n"
        "  -a, --address N        terminal address (default 1)\n"
        "  -d, --device PATH      use this serial device instead of a pseudo-terminal\n"
        "  -b, --baud N           baud rate for --device (default 115200)\n"
        "  -u, --uid HEX          the card's 4-byte UID, 8 hex digits (default 1A2B3C4D)\n"
        "      --no-card          start with no card on the reader\n"
        "  -q, --quiet            do not print what happens\n"
        "  -t, --tcp PORT         also answer over TCP on 127.0.0.1:PORT (0: any free port)\n"
        "      --record-every MS  store a card swipe record every MS milliseconds\n"
        "misbehaviour:\n"
        "      --delay MS         answer MS milliseconds late\n"
        "      --silent           never answer\n"
        "      --reply-command N  answer with command byte N instead\n"
        "      --short            answer with one payload byte fewer\n"
        "      --status N         answer every command with status byte N alone\n"
        "      --split N          send each reply in N pieces (--split-gap MS between them)\n"
        "      --trailing HEX     send these bytes right after each reply\n"
        "      --unsolicited      send a real-time record frame before each reply\n"
        "      --leading HEX      send these bytes right before each reply\n"
        "      --close            TCP: close the connection instead of answering\n"
        "      --reset            TCP: reset the connection instead of answering\n"
        "      --reply-address N  answer as the terminal at address N\n"
        "      --corrupt N        change byte N of each reply on the line (inverted)\n"
        "      --truncate N       each reply loses its last N bytes on the line\n"
        "      --hang-up          hang up the line at the first request\n"
        "      --fault-after N    answer the first N requests well, misbehave from then on\n"
        "      --late-first N     answer the first N requests --late-ms MS late, later ones as\n"
        "                         --delay says (a host's wait that ends before the reply)\n"
        "      --foreign-first N  TCP: a copy of each reply as from address N goes out first\n"
        "                         (terminals sharing one serial-to-network converter)\n"
        "      --refuse CMD       refuse requests with command byte CMD (status 1), doing nothing\n"
        "      --fault-count N    misbehave on N requests only, then answer well again\n"
        "standard input: remove | place | record | store | finger N | lift | state | quit\n"
        "  (finger N: a person lays finger N on the sensor, lifts it after each image\n"
        "   taken and lays it again)\n"
        "other modes (termsim --call 1 --help, termsim --fleet 1 --help for their options):\n"
        "  --call PORT        caller mode: call a host in server mode\n"
        "  --fleet N | --tcp-ports P-Q\n"
        "                     fleet mode: many terminals\n",
        out);
    std::fputs(velk::termsim::CardOptionsUsage(), out);
}

// Printer callback handed to the simulator. The context pointer is ignored, and each line is
// flushed so a reader of a pipe sees it at once.
void PrintLine(const char* line, void*) {
    std::printf("termsim: %s\n", line);
    std::fflush(stdout);
}

// Stores a swipe record for the card's current serial number, stamped with the terminal's clock
// setting. It is used both by the "store" console command and by the --record-every timer.
void StoreSwipe(Simulator& sim) {
    sim.WithTerminal([](velk::termsim::Terminal& t) {
        const auto uid = t.Card().SerialNumber();
        t.Records().AddSwipe(uid.data(), t.Settings().clock.data());
    });
}

// Acts on one typed line. Unknown words get a hint, empty lines are ignored, and every branch ends
// with a flush.
void HandleInput(Simulator& sim, const std::string& line) {
    if (line == "remove") {
        sim.SetCardPresent(false);
        std::printf("termsim: card taken off the reader\n");
    } else if (line == "place") {
        sim.SetCardPresent(true);
        std::printf("termsim: card put on the reader\n");
    } else if (line == "record") {
        sim.SendRealTimeRecord();
        std::printf("termsim: real-time record sent\n");
    } else if (line == "store") {
        StoreSwipe(sim);
        std::printf("termsim: card swipe record stored\n");
    } else if (line == "state") {
        sim.WithTerminal([](velk::termsim::Terminal& t) {
            std::printf("termsim: card %s, light %s, beeper %s, %zu stored records, %zu listed "
                        "cards\n",
                        t.CardPresent() ? "present" : "absent", t.LedOn() ? "on" : "off",
                        t.BeepOn() ? "on" : "off", t.Records().Size(), t.List().Count());
        });
    } else if (line.rfind("finger ", 0) == 0) {
        int finger = 0;
        // The number is parsed from the text after the seven-character prefix and must lie in 0 to
        // 0x7FFFFFFF, so the cast to uint32_t below keeps its value.
        if (!ParseNumber(line.c_str() + 7, 0, 0x7FFFFFFF, finger)) {
            std::printf("termsim: finger N takes a number\n");
        } else {
            sim.WithTerminal([finger](velk::termsim::Terminal& t) {
                t.Finger().PresentFinger(static_cast<uint32_t>(finger));
            });
            std::printf("termsim: finger %d presented (lifted after each image, laid again)\n",
                        finger);
        }
    } else if (line == "lift") {
        sim.WithTerminal([](velk::termsim::Terminal& t) { t.Finger().LiftFinger(); });
        std::printf("termsim: finger lifted off the sensor\n");
    } else if (line == "quit") {
        // Quit prints nothing here. It only asks for a stop, which ends the console loop in main.
        velk::termsim::AskToStop();
    } else if (!line.empty()) {
        std::printf("termsim: commands are remove, place, record, store, finger N, lift, state, "
                    "quit\n");
    }
    std::fflush(stdout);
}

} // namespace

// Caller and fleet modes are tested before any parsing, and each handles the whole argument list
// itself. Everything after that is the single-terminal mode.
int main(int argc, char** argv) {
    if (velk::termsim::WantsCallerMode(argc, argv)) return velk::termsim::CallerMain(argc, argv);
    if (velk::termsim::WantsFleetMode(argc, argv)) return velk::termsim::FleetMain(argc, argv);
    SimulatorOptions options;
    Faults faults;
    bool quiet = false;
    bool noCard = false;
    // The long-only options get codes from 256 upward, so they cannot collide with the character
    // codes getopt_long returns for short options.
    enum {
        kNoCard = 256,
        kDelay,
        kSilent,
        kReplyCommand,
        kShort,
        kStatus,
        kSplit,
        kSplitGap,
        kTrailing,
        kUnsolicited,
        kRecordEvery,
        kLeading,
        kClose,
        kReset,
        kReplyAddress,
        kCorrupt,
        kTruncate,
        kHangUp,
        kFaultAfter,
        kLateFirst,
        kLateMs,
        kForeignFirst,
        kRefuse,
        kFaultCount
    };
    // Kept in a vector so the card options, and then the line options through WithLineOptions, can
    // be added to the same table.
    std::vector<option> ownOptions = {
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"no-card", no_argument, nullptr, kNoCard},
        {"delay", required_argument, nullptr, kDelay},
        {"silent", no_argument, nullptr, kSilent},
        {"reply-command", required_argument, nullptr, kReplyCommand},
        {"short", no_argument, nullptr, kShort},
        {"status", required_argument, nullptr, kStatus},
        {"split", required_argument, nullptr, kSplit},
        {"split-gap", required_argument, nullptr, kSplitGap},
        {"trailing", required_argument, nullptr, kTrailing},
        {"unsolicited", no_argument, nullptr, kUnsolicited},
        {"tcp", required_argument, nullptr, 't'},
        {"record-every", required_argument, nullptr, kRecordEvery},
        {"leading", required_argument, nullptr, kLeading},
        {"close", no_argument, nullptr, kClose},
        {"reset", no_argument, nullptr, kReset},
        {"reply-address", required_argument, nullptr, kReplyAddress},
        {"corrupt", required_argument, nullptr, kCorrupt},
        {"truncate", required_argument, nullptr, kTruncate},
        {"hang-up", no_argument, nullptr, kHangUp},
        {"fault-after", required_argument, nullptr, kFaultAfter},
        {"late-first", required_argument, nullptr, kLateFirst},
        {"late-ms", required_argument, nullptr, kLateMs},
        {"foreign-first", required_argument, nullptr, kForeignFirst},
        {"refuse", required_argument, nullptr, kRefuse},
        {"fault-count", required_argument, nullptr, kFaultCount},
    };
    velk::termsim::CardOptions cardOptions;
    std::string cardError;
    for (const option& o : velk::termsim::CardLongOptions())
        ownOptions.push_back(o);
    const std::vector<option> allOptions = velk::termsim::WithLineOptions(ownOptions);
    // The line options' short letters followed by q, h and t. The colon after t makes --tcp / -t
    // take a port.
    const std::string shortOptions = std::string(velk::termsim::kLineShortOptions) + "qht:";
    int c = 0;
    bool badLine = false;
    // Every option value that fails to parse ends main with whatever BadValue returns for that
    // option's name.
    auto bad = BadValue;
    // -1 means no TCP. 0 is a valid choice and asks for any free port.
    int tcpPort = -1;
    // 0 turns the periodic swipe records off; --record-every itself only accepts 1 to 3600000.
    int recordEveryMs = 0;
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), allOptions.data(), nullptr)) != -1) {
        // Line options are offered first. A value they reject sets badLine and exits with status
        // 2; anything they do not claim falls through to the switch.
        if (velk::termsim::TakeLineOption(c, optarg, options, badLine)) {
            if (badLine) return 2;
            continue;
        }
        switch (c) {
        case 'q':
            quiet = true;
            break;
        case 'h':
            Usage(stdout);
            return 0;
        case kNoCard:
            noCard = true;
            break;
        case kDelay:
            if (!ParseNumber(optarg, 0, 600000, faults.delayMs)) return bad("--delay");
            break;
        case kSilent:
            faults.silent = true;
            break;
        case kReplyCommand:
            if (!ParseNumber(optarg, 0, 255, faults.replyCommand)) return bad("--reply-command");
            break;
        case kShort:
            faults.shortReply = true;
            break;
        case kStatus:
            if (!ParseNumber(optarg, 0, 255, faults.forcedStatus)) return bad("--status");
            break;
        case kSplit:
            // At least one piece, so 1 means the reply is sent whole.
            if (!ParseNumber(optarg, 1, 5000, faults.splitPieces)) return bad("--split");
            break;
        case kSplitGap:
            if (!ParseNumber(optarg, 0, 60000, faults.splitGapMs)) return bad("--split-gap");
            break;
        case kTrailing:
            if (!ParseHexBytes(optarg, faults.trailing)) return bad("--trailing");
            break;
        case kUnsolicited:
            faults.unsolicitedFirst = true;
            break;
        case 't':
            if (!ParseNumber(optarg, 0, 0xFFFF, tcpPort)) return bad("--tcp");
            break;
        case kRecordEvery:
            if (!ParseNumber(optarg, 1, 3600000, recordEveryMs)) return bad("--record-every");
            break;
        case kLeading:
            if (!ParseHexBytes(optarg, faults.leading)) return bad("--leading");
            break;
        case kClose:
            faults.closeInstead = true;
            break;
        case kReset:
            faults.resetInstead = true;
            break;
        case kReplyAddress:
            if (!ParseNumber(optarg, 0, 0xFFFF, faults.replyAddress)) return bad("--reply-address");
            break;
        case kCorrupt:
            if (!ParseNumber(optarg, 0, 5000, faults.corruptAt)) return bad("--corrupt");
            break;
        case kTruncate:
            if (!ParseNumber(optarg, 0, 5000, faults.truncateBy)) return bad("--truncate");
            break;
        case kHangUp:
            faults.hangUp = true;
            break;
        case kFaultAfter:
            // 0 means misbehaving from the first request on.
            if (!ParseNumber(optarg, 0, 1000000, faults.afterRequests)) return bad("--fault-after");
            break;
        case kLateFirst:
            if (!ParseNumber(optarg, 0, 1000000, faults.lateFirst)) return bad("--late-first");
            break;
        case kLateMs:
            if (!ParseNumber(optarg, 0, 600000, faults.lateFirstMs)) return bad("--late-ms");
            break;
        case kForeignFirst:
            if (!ParseNumber(optarg, 0, 0xFFFF, faults.foreignFirst)) return bad("--foreign-first");
            break;
        case kRefuse:
            if (!ParseNumber(optarg, 0, 255, faults.refuseCommand)) return bad("--refuse");
            break;
        case kFaultCount:
            // Starts at 1, because a count of zero faulty requests would be meaningless.
            if (!ParseNumber(optarg, 1, 1000000, faults.forRequests)) return bad("--fault-count");
            break;
        default:
            // Options not handled above go to the card options. A non-empty cardError means the
            // option was known but its value was bad; an option nobody claims prints the usage to
            // stderr and exits with 2.
            if (velk::termsim::HandleCardOption(c, optarg, cardOptions, cardError)) {
                if (!cardError.empty()) return bad(cardError.c_str());
                break;
            }
            Usage(stderr);
            return 2;
        }
    }

    // The faults, the card presence, the printer and the card options are all applied before
    // Start, so the first request already sees them.
    Simulator sim(options);
    sim.SetFaults(faults);
    if (noCard) sim.SetCardPresent(false);
    // With --quiet no printer is set at all.
    if (!quiet) sim.SetPrinter(&PrintLine, nullptr);
    // A card option that cannot be applied exits with 2, the same status as a bad command line.
    if (!velk::termsim::ApplyCardOptions(sim, cardOptions, quiet)) return 2;
    std::string error;
    // Failing to open the line exits with 1, which is kept apart from the usage errors' 2.
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "termsim: %s\n", error.c_str());
        return 1;
    }
    // Stop signals are caught only once the line is up. An interrupt during start-up keeps its
    // default effect.
    velk::termsim::CatchStopSignals();
    std::printf("termsim: terminal %u on %s\n", options.address, sim.LinePath().c_str());
    // TCP is started only after the serial line is up. With port 0, TcpPort reports the port that
    // was actually bound.
    if (tcpPort >= 0) {
        if (!sim.StartTcp(static_cast<uint16_t>(tcpPort), &error)) {
            std::fprintf(stderr, "termsim: %s\n", error.c_str());
            return 1;
        }
        std::printf("termsim: terminal %u on tcp 127.0.0.1:%u\n", options.address, sim.TcpPort());
    }
    std::fflush(stdout);
    // The first record falls due one period after start-up. With recordEveryMs at 0 this value is
    // never used.
    auto nextRecord = std::chrono::steady_clock::now() + std::chrono::milliseconds(recordEveryMs);

    // The first callback takes each typed line. The second is the console loop's hook for timed
    // work, used here for the swipe timer.
    velk::termsim::ServeConsole([&sim](const std::string& typed) { HandleInput(sim, typed); },
                                [&] {
                                    if (recordEveryMs > 0 &&
                                        std::chrono::steady_clock::now() >= nextRecord) {
                                        StoreSwipe(sim);
                                        // The deadline advances by one period rather than
                                        // restarting from now, so the schedule does not drift.
                                        // After a stall it catches up one record per call: with
                                        // 1000 ms and a call at 2500 ms, it stores, moves the
                                        // deadline to 2000, and the next call stores again.
                                        nextRecord += std::chrono::milliseconds(recordEveryMs);
                                    }
                                });
    // The simulator is stopped before its counters are read, so the totals printed are final.
    sim.Stop();
    std::printf("termsim: %llu requests, %llu replies\n",
                static_cast<unsigned long long>(sim.FramesReceived()),
                static_cast<unsigned long long>(sim.RepliesSent()));
    return 0;
}
