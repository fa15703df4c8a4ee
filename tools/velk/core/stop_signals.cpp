#include "core/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velk::cli {

namespace {

// Made once for the process: a batch may run several commands that stop on
// a signal, one after another.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool StopSignals::Install() {
    if (g_stopPipe[0] < 0) {
        if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    } else {
        // A stop asked of an earlier command is not this one's.
        char drain[64];
        while (read(g_stopPipe[0], drain, sizeof drain) > 0) {
        }
    }
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    installed_ = true;
    return true;
}

int StopSignals::Fd() const {
    return g_stopPipe[0];
}

StopSignals::~StopSignals() {
    if (!installed_) return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace velk::cli
