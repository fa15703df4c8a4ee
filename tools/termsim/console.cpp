/*
 * Runs termsim's console loop and its stop flag. The signal handler and AskToStop only set g_stop,
 * a sig_atomic_t that ServeConsole checks between polls and between characters, so a stop takes
 * effect within about one 200 ms wait. Input bytes are gathered into a line that is handed to
 * onLine at each newline.
 */
#include "console.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace velk::termsim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

} // namespace

void CatchStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

void AskToStop() {
    g_stop = 1;
}

void ServeConsole(const std::function<void(const std::string& line)>& onLine,
                  const std::function<void()>& onTick) {
    std::string line;
    bool input = true;
    while (!g_stop) {
        if (onTick) onTick();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Once input is closed, poll watches no descriptor and just waits 200 ms, so onTick keeps
        // running.
        if (poll(&p, input ? 1 : 0, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input = false; // standard input closed: keep serving until interrupted
            continue;
        }
        for (ssize_t i = 0; i < n && !g_stop; ++i) {
            if (buf[i] == '\n') {
                onLine(line);
                line.clear();
            } else if (buf[i] != '\r' && line.size() < 200) {
                line += buf[i];
            }
        }
    }
}

} // namespace velk::termsim
