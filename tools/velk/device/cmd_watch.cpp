// velk watch: prints each card as it arrives on the reader, once: the reader
// is asked for a card's serial number (ReadCardSN) at an interval; a card is
// printed when it is there and was not at the last look (or another card
// was). Ends on SIGINT or SIGTERM, or after --count cards or --seconds.
#include "core/command.h"
#include "core/stop_signals.h"
#include "terminal/terminal.h"
#include "terminal/terminal_status.h"
#include "velk100.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk watch [--count N] [--seconds S] [--interval MS]\n"
    "Waits for cards on the reader (serial line only) and prints each card's serial number as\n"
    "it arrives, one line per card. A card held on the reader is printed once, and again only\n"
    "after it has left the reader and come back. Runs until SIGINT (Ctrl-C) or SIGTERM, then\n"
    "closes the session and exits 0.\n"
    "  --count N        stop after N cards, 1-1000000 (default: no limit)\n"
    "  --seconds S      stop after S seconds, 1-604800 (default: no limit)\n"
    "  --interval MS    how often the reader is asked, 50-10000 ms (default 200)\n"
    "With --json every line is one JSON object: {\"event\":\"card\",\"sn\":\"...\"} per card,\n"
    "and last {\"result\":0,\"cards\":N}.\n"
    "Exit status: 0 when it ended as asked; the library's result code when the terminal stops\n"
    "answering (3) or the line fails (1).\n";

constexpr int64_t kDefaultIntervalMs = 200;

// Waits up to ms for a stop signal; what the terminal sends meanwhile is
// read off the line (no command's reply: let go). True when a signal came.
bool Stopped(const StopSignals& stop, VelkSession* session, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    // A line that failed is left to the next command, which tells why.
    bool line = true;
    for (;;) {
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {VelkSessionFd(session), POLLIN, 0}};
        line = line && fds[1].fd >= 0;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (poll(fds, line ? 2 : 1, left > 0 ? static_cast<int>(left) : 0) < 0 && errno != EINTR)
            return false;
        if (fds[0].revents != 0) return true;
        if (line && fds[1].revents != 0) line = VelkSessionPoll(session, 0) >= 0;
        if (left <= 0) return false;
    }
}

} // namespace

int RunWatch(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const auto countText = args.Value("count");
    const auto secondsText = args.Value("seconds");
    const auto intervalText = args.Value("interval");
    if (!args.Finish()) return call.report.Usage(args.Error());
    int64_t count = 0, seconds = 0, interval = kDefaultIntervalMs;
    if (countText && !ParseInt(*countText, 1, 1000000, count))
        return call.report.Usage("--count takes a number of cards, 1-1000000");
    if (secondsText && !ParseInt(*secondsText, 1, 604800, seconds))
        return call.report.Usage("--seconds takes 1-604800");
    if (intervalText && !ParseInt(*intervalText, 50, 10000, interval))
        return call.report.Usage("--interval takes 50-10000 ms");
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    VelkSession* const session = call.terminal.Session();
    StopSignals stop; // Ctrl-C ends what runs next (in a batch) as it did before
    if (!stop.Install())
        return call.report.Fail("cannot make a pipe", kExitNoLine, std::strerror(errno));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const int32_t addr = call.global.address;
    bool present = false;
    std::string last;
    int64_t cards = 0;
    int status = 0;
    while (count == 0 || cards < count) {
        uint8_t sn[6] = {};
        const int32_t r = VelkSessionReadCardSN(session, addr, sn);
        if (r == VELK_OK) {
            const std::string text = ToHex(sn, 6);
            if (!present || text != last) {
                ++cards;
                const std::string line = call.global.json
                                             ? "{\"event\":\"card\",\"sn\":\"" + text + "\"}\n"
                                             : text + "\n";
                if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
                    status = WriteFailure(call.report, "writing to standard output", errno);
                    break;
                }
            }
            present = true;
            last = text;
        } else if (call.terminal.ReplyStatus(addr) == kStatusNoCard) {
            present = false;
        } else if (r != VELK_BAD_LENGTH && r != VELK_REFUSED) {
            // The terminal or the line failed; a garbled answer is only looked past.
            status = call.report.Fail("watch: reading the card's serial number", r);
            break;
        }
        if (count != 0 && cards >= count) break;
        if (Stopped(stop, session, static_cast<int>(interval))) break;
        if (seconds != 0 && Clock::now() >= deadline) break;
    }
    call.report.Field("cards", cards);
    return status;
}

} // namespace velk::cli
