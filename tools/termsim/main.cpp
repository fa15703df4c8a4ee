// termsim: plays one card terminal on a serial line for trying out a host.
// Opens a pseudo-terminal and prints the device a host should open (or uses
// --device), then answers requests until interrupted; with --tcp it also
// answers over TCP on a loopback port, as a network terminal. Lines typed on
// standard input act on the terminal: remove, place, record, store, finger N,
// lift, state, quit.
#include "caller.h"
#include "card_options.h"
#include "fleet_main.h"
#include "simulator.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <unistd.h>

using velk::termsim::Faults;
using velk::termsim::Simulator;
using velk::termsim::SimulatorOptions;

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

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
        "caller mode: termsim --call PORT [--help]  (call a host in server mode)\n"
        "fleet mode: termsim --fleet N | --tcp-ports P-Q [--help]  (many terminals)\n",
        out);
    std::fputs(velk::termsim::CardOptionsUsage(), out);
}

bool ParseHex(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    std::string digits;
    for (const char* p = text; *p; ++p)
        if (*p != ' ' && *p != ':') digits += *p;
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool ParseInt(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

void PrintLine(const char* line, void*) {
    std::printf("termsim: %s\n", line);
    std::fflush(stdout);
}

void StoreSwipe(Simulator& sim) {
    sim.WithTerminal([](velk::termsim::Terminal& t) {
        const auto uid = t.Card().SerialNumber();
        t.Records().AddSwipe(uid.data(), t.Settings().clock.data());
    });
}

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
        if (!ParseInt(line.c_str() + 7, 0, 0x7FFFFFFF, finger)) {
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
        g_stop = 1;
    } else if (!line.empty()) {
        std::printf("termsim: commands are remove, place, record, store, finger N, lift, state, "
                    "quit\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (velk::termsim::WantsCallerMode(argc, argv)) return velk::termsim::CallerMain(argc, argv);
    if (velk::termsim::WantsFleetMode(argc, argv)) return velk::termsim::FleetMain(argc, argv);
    SimulatorOptions options;
    Faults faults;
    bool quiet = false;
    bool noCard = false;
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
    static const option longOptions[] = {
        {"address", required_argument, nullptr, 'a'},
        {"device", required_argument, nullptr, 'd'},
        {"baud", required_argument, nullptr, 'b'},
        {"uid", required_argument, nullptr, 'u'},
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
        {nullptr, 0, nullptr, 0},
    };
    velk::termsim::CardOptions cardOptions;
    std::string cardError;
    std::vector<option> allOptions(std::begin(longOptions), std::end(longOptions) - 1);
    for (const option& o : velk::termsim::CardLongOptions())
        allOptions.push_back(o);
    allOptions.push_back({nullptr, 0, nullptr, 0});
    int c = 0;
    int value = 0;
    std::vector<uint8_t> hex;
    auto bad = [](const char* what) {
        std::fprintf(stderr, "termsim: bad value for %s\n", what);
        return 2;
    };
    int tcpPort = -1;
    int recordEveryMs = 0;
    while ((c = getopt_long(argc, argv, "a:d:b:u:qht:", allOptions.data(), nullptr)) != -1) {
        switch (c) {
        case 'a':
            if (!ParseInt(optarg, 0, 0xFFFF, value)) return bad("--address");
            options.address = static_cast<uint16_t>(value);
            break;
        case 'd':
            options.device = optarg;
            break;
        case 'b':
            if (!ParseInt(optarg, 1, 4000000, options.baud)) return bad("--baud");
            break;
        case 'u':
            if (!ParseHex(optarg, hex) || hex.size() != 4) return bad("--uid");
            std::copy(hex.begin(), hex.end(), options.uid.begin());
            break;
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
            if (!ParseInt(optarg, 0, 600000, faults.delayMs)) return bad("--delay");
            break;
        case kSilent:
            faults.silent = true;
            break;
        case kReplyCommand:
            if (!ParseInt(optarg, 0, 255, faults.replyCommand)) return bad("--reply-command");
            break;
        case kShort:
            faults.shortReply = true;
            break;
        case kStatus:
            if (!ParseInt(optarg, 0, 255, faults.forcedStatus)) return bad("--status");
            break;
        case kSplit:
            if (!ParseInt(optarg, 1, 5000, faults.splitPieces)) return bad("--split");
            break;
        case kSplitGap:
            if (!ParseInt(optarg, 0, 60000, faults.splitGapMs)) return bad("--split-gap");
            break;
        case kTrailing:
            if (!ParseHex(optarg, faults.trailing)) return bad("--trailing");
            break;
        case kUnsolicited:
            faults.unsolicitedFirst = true;
            break;
        case 't':
            if (!ParseInt(optarg, 0, 0xFFFF, tcpPort)) return bad("--tcp");
            break;
        case kRecordEvery:
            if (!ParseInt(optarg, 1, 3600000, recordEveryMs)) return bad("--record-every");
            break;
        case kLeading:
            if (!ParseHex(optarg, faults.leading)) return bad("--leading");
            break;
        case kClose:
            faults.closeInstead = true;
            break;
        case kReset:
            faults.resetInstead = true;
            break;
        case kReplyAddress:
            if (!ParseInt(optarg, 0, 0xFFFF, faults.replyAddress)) return bad("--reply-address");
            break;
        case kCorrupt:
            if (!ParseInt(optarg, 0, 5000, faults.corruptAt)) return bad("--corrupt");
            break;
        case kTruncate:
            if (!ParseInt(optarg, 0, 5000, faults.truncateBy)) return bad("--truncate");
            break;
        case kHangUp:
            faults.hangUp = true;
            break;
        case kFaultAfter:
            if (!ParseInt(optarg, 0, 1000000, faults.afterRequests)) return bad("--fault-after");
            break;
        case kLateFirst:
            if (!ParseInt(optarg, 0, 1000000, faults.lateFirst)) return bad("--late-first");
            break;
        case kLateMs:
            if (!ParseInt(optarg, 0, 600000, faults.lateFirstMs)) return bad("--late-ms");
            break;
        case kForeignFirst:
            if (!ParseInt(optarg, 0, 0xFFFF, faults.foreignFirst)) return bad("--foreign-first");
            break;
        case kRefuse:
            if (!ParseInt(optarg, 0, 255, faults.refuseCommand)) return bad("--refuse");
            break;
        case kFaultCount:
            if (!ParseInt(optarg, 1, 1000000, faults.forRequests)) return bad("--fault-count");
            break;
        default:
            if (velk::termsim::HandleCardOption(c, optarg, cardOptions, cardError)) {
                if (!cardError.empty()) return bad(cardError.c_str());
                break;
            }
            Usage(stderr);
            return 2;
        }
    }

    Simulator sim(options);
    sim.SetFaults(faults);
    if (noCard) sim.SetCardPresent(false);
    if (!quiet) sim.SetPrinter(&PrintLine, nullptr);
    if (!velk::termsim::ApplyCardOptions(sim, cardOptions, quiet)) return 2;
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "termsim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("termsim: terminal %u on %s\n", options.address, sim.LinePath().c_str());
    if (tcpPort >= 0) {
        if (!sim.StartTcp(static_cast<uint16_t>(tcpPort), &error)) {
            std::fprintf(stderr, "termsim: %s\n", error.c_str());
            return 1;
        }
        std::printf("termsim: terminal %u on tcp 127.0.0.1:%u\n", options.address, sim.TcpPort());
    }
    std::fflush(stdout);
    auto nextRecord = std::chrono::steady_clock::now() + std::chrono::milliseconds(recordEveryMs);

    std::string line;
    bool input = true;
    while (!g_stop) {
        if (recordEveryMs > 0 && std::chrono::steady_clock::now() >= nextRecord) {
            StoreSwipe(sim);
            nextRecord += std::chrono::milliseconds(recordEveryMs);
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, input ? 1 : 0, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input = false; // standard input closed: keep serving until interrupted
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                HandleInput(sim, line);
                line.clear();
            } else if (buf[i] != '\r' && line.size() < 200) {
                line += buf[i];
            }
        }
    }
    sim.Stop();
    std::printf("termsim: %llu requests, %llu replies\n",
                static_cast<unsigned long long>(sim.FramesReceived()),
                static_cast<unsigned long long>(sim.RepliesSent()));
    return 0;
}
