// velkstartbench: what one velk command costs from start to end.
//  1. `velk --port DEVICE sn` run as a program against the terminal simulator,
//     against a program that does the same exchange directly on the same
//     pseudo-terminal (this program with --direct: open the device, write the
//     ReadCardSN frame, read the reply, close). Medians and their ratio.
//  2. `velk serve --listen 0`: from its start to its "listening" line, and
//     from SIGTERM to its end; with the tool's own settings and with the
//     settings file switching the fixed pauses off (no_fixed_pauses = on).
#include "process.h"
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// The current environment, which TimeServe copies before adding its own entries.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Part 1 runs each program kRuns times; part 2 starts serve kServeRuns times for each setting.
constexpr int kRuns = 30;
constexpr int kServeRuns = 10;
// The request DirectExchange writes unchanged; kReplySize is how many bytes must arrive for the
// exchange to count as done.
const uint8_t kReadCardSN[9] = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x06, 0x06, 0x00};
constexpr size_t kReplySize = 15; // 6 data bytes

const char kUsage[] =
    "usage: velkstartbench [--direct DEVICE]\n"
    "Measures velk from start to end: `velk --port DEVICE sn` against the terminal simulator\n"
    "next to a program doing the same exchange directly, and `velk serve` from its start to\n"
    "listening and from SIGTERM to its end. Build without sanitizers.\n"
    "  --direct DEVICE  one ReadCardSN exchange directly on DEVICE, then exit (0 when the\n"
    "                   whole reply came): the program the benchmark compares velk with\n";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the upper middle for even counts, e.g. index 2 of 4 values. An empty list gives 0, which
// main uses to skip the ratio.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The direct program: open, raw line, request, whole reply, close.
int DirectExchange(const char* device) {
    // Nonblocking, so each read after poll returns at once; the line is set raw at 115200 without
    // checking tcgetattr's result.
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    size_t got = 0;
    if (write(fd, kReadCardSN, sizeof kReadCardSN) == sizeof kReadCardSN) {
        uint8_t reply[64];
        // Reading stops at kReplySize bytes or after 2 s of silence; only a full reply gives 0.
        while (got < kReplySize) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = read(fd, reply + got, sizeof reply - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
    }
    close(fd);
    return got >= kReplySize ? 0 : 1;
}

// Runs argv kRuns times; the wall times of the runs that exited 0.
std::vector<double> TimeRuns(const std::vector<std::string>& argv, int* failures) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        // The measured time includes spawning and reaping inside RunProcess. Only the first
        // failure across all calls is printed, but each one adds to *failures.
        const velk::test::ProcessResult r = velk::test::RunProcess(argv);
        const auto end = Clock::now();
        if (r.status != 0) {
            if (++*failures == 1)
                std::fprintf(stderr, "velkstartbench: %s exited %d: %s", argv[0].c_str(), r.status,
                             r.err.c_str());
            continue;
        }
        times.push_back(Ms(end - start));
    }
    return times;
}

// listen is from spawn to the first output line, stop is from SIGTERM until the child is reaped;
// ok requires both a listening line and exit status 0.
struct ServeTimes {
    double listen = 0, stop = 0;
    bool ok = false;
};

// Starts `velk serve --listen 0`, waits for its first line, sends SIGTERM
// and waits for its end. env entries are added to the environment.
ServeTimes TimeServe(const std::string& velk, const std::vector<std::string>& env) {
    ServeTimes t;
    int out[2];
    if (pipe(out) != 0) return t;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin comes from /dev/null, stdout goes to the pipe, and the read end is
    // closed.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    // The extra entries are placed after the inherited ones.
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv{velk, "serve", "--listen", "0"};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The clock starts before posix_spawn, so listen includes process creation.
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read see end of file once the child exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return t;
    }
    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // Stops at the first newline, at end of file, or after 30 s without data; that moment is
        // taken as listening even on failure, and ok then rejects the run.
        if (poll(&p, 1, 30000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    const auto listening = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto ended = Clock::now();
    close(out[0]);
    t.listen = Ms(listening - start);
    t.stop = Ms(ended - listening);
    // rfind from position 0 tests for a prefix.
    t.ok = line.rfind("listening on port", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

// Failed runs are counted, not timed, so the medians cover successful runs only.
void ServeSection(const char* what, const std::string& velk, const std::vector<std::string>& env) {
    std::vector<double> listen, stop;
    int failures = 0;
    for (int i = 0; i < kServeRuns; ++i) {
        const ServeTimes t = TimeServe(velk, env);
        if (!t.ok) {
            ++failures;
            continue;
        }
        listen.push_back(t.listen);
        stop.push_back(t.stop);
    }
    std::printf("  %-44s listening %8.1f ms   SIGTERM to end %8.1f ms   (%zu runs, %d failed)\n",
                what, Median(listen), Median(stop), listen.size(), failures);
}

} // namespace

int main(int argc, char** argv) {
    // With --direct this binary is the comparison program; part 1 runs it again through
    // /proc/self/exe.
    if (argc == 3 && std::strcmp(argv[1], "--direct") == 0) return DirectExchange(argv[2]);
    if (argc >= 2) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (!help) std::fprintf(stderr, "velkstartbench: unknown option %s\n", argv[1]);
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    char self[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the size less one keep the path
    // terminated.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    const std::string velk = VELK_TOOL_PATH;

    velk::termsim::Simulator sim;
    if (!sim.Start()) {
        std::fprintf(stderr, "velkstartbench: cannot start the terminal simulator\n");
        return 1;
    }
    std::printf("velkstartbench: %d runs of each program against the terminal simulator on %s\n\n",
                kRuns, sim.LinePath().c_str());

    int failures = 0;
    // Both lists share one failure count; any failure makes main exit 1.
    const std::vector<double> direct = TimeRuns({self, "--direct", sim.LinePath()}, &failures);
    const std::vector<double> sn = TimeRuns({velk, "--port", sim.LinePath(), "sn"}, &failures);
    const double d = Median(direct), v = Median(sn);
    std::printf("1. One ReadCardSN exchange, program start to end (median)\n");
    std::printf("  %-44s %8.2f ms   (%zu runs)\n", "direct program (write, read the reply)", d,
                direct.size());
    std::printf("  %-44s %8.2f ms   (%zu runs)\n", "velk --port DEVICE sn", v, sn.size());
    // The ratio is printed only when the direct median is positive, so an empty direct list prints
    // none.
    if (d > 0) std::printf("  ratio velk / direct                          %8.1f\n", v / d);
    // Part 2 passes no line to serve, so the simulator is stopped first.
    sim.Stop();

    std::printf("\n2. velk serve --listen 0: start to listening, SIGTERM to end (median)\n");
    ServeSection("as velk sets it up", velk, {});
    // mkstemp makes a unique file, which is closed, rewritten through ofstream, named in
    // VELK100_SETTINGS and removed afterwards.
    char settings[] = "/tmp/velkstartbench_XXXXXX";
    const int fd = mkstemp(settings);
    if (fd >= 0) {
        close(fd);
        std::ofstream(settings) << "no_fixed_pauses = on\n";
        ServeSection("settings file: no_fixed_pauses = on", velk,
                     {std::string("VELK100_SETTINGS=") + settings});
        std::remove(settings);
    }
    // Only part 1 failures decide the exit status; serve failures are only printed.
    return failures == 0 ? 0 : 1;
}
