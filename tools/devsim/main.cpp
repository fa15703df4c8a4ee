// devsim: a simulated wireless-serial module on a pseudo-terminal, for trying
// out the test console without hardware. Prints the device path to open, then
// answers until interrupted.
#include "simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Takes the stream so that --help prints to standard output and exits 0, while an unknown option
// prints it to standard error and exits 2.
void Usage(FILE* out) {
    std::fprintf(
        out, "usage: devsim [--peer ADDRESS,NAME]... [--gap MS] [--verbose]\n"
             "  --peer     a peer the module finds on inquiry (repeatable; replaces the defaults)\n"
             "  --gap      pause between two answer frames in ms (default 300)\n"
             "  --verbose  log every frame received (<-) and sent (->) on standard error\n"
             "  --help     this text\n");
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<devsim::Peer> peers;
    int gapMs = 300;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The "i + 1 < argc" test sends a trailing --peer or --gap with no value to the
        // unknown-option branch, which exits with 2.
        if (arg == "--peer" && i + 1 < argc) {
            const auto peer = devsim::ParsePeer(argv[++i]);
            if (!peer) {
                std::fprintf(stderr, "devsim: a peer is ADDRESS,NAME\n");
                return 2;
            }
            // Any --peer replaces the whole default list, because the defaults are filled in only
            // when no peer was given.
            peers.push_back(*peer);
        } else if (arg == "--gap" && i + 1 < argc) {
            char* end = nullptr;
            // The end-pointer check rejects trailing text, so "300ms" is refused rather than read
            // as 300.
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 60000) {
                std::fprintf(stderr, "devsim: --gap takes 0 to 60000 ms\n");
                return 2;
            }
            gapMs = static_cast<int>(value);
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "devsim: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (peers.empty()) peers = devsim::DefaultPeers();

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This has to come before Start, since the simulator thread takes its signal mask from this
    // thread when it is created.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devsim::Simulator simulator(peers, gapMs);
    std::mutex logMutex;
    if (verbose)
        simulator.SetLog([&logMutex](const std::string& line) {
            std::lock_guard lock(logMutex);
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    if (!simulator.Start()) {
        std::perror("devsim: openpty");
        return 1;
    }
    // The path is the only line on standard output and is flushed at once, so a process reading
    // through a pipe sees it while devsim waits in sigwait.
    std::printf("%s\n", simulator.DevicePath().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.Stop();
    return 0;
}
