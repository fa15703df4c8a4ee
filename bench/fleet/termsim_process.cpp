/*
 * Runs termsim as a child process and collects the TCP terminals it announces. Start forks and
 * execs it with stdout on a pipe, then reads that pipe one byte at a time. Each complete line that
 * ParseTerminalLine accepts becomes a TcpTerminal, until a line ends in " ready". Stop sends
 * SIGTERM, reaps the child and closes the pipe; the destructor calls it, so the child is stopped
 * when the object goes.
 */
#include "termsim_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::fleetbench {

namespace {

// "termsim: terminal A on tcp 127.0.0.1:PORT[ STATE]"
bool ParseTerminalLine(const std::string& line, TcpTerminal& out) {
    unsigned address = 0;
    unsigned port = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "termsim: terminal %u on tcp 127.0.0.1:%u%n", &address, &port,
                    &used) != 2 ||
        address > 0xFFFF || port == 0 || port > 0xFFFF)
        return false;
    out.address = static_cast<int32_t>(address);
    out.port = static_cast<uint16_t>(port);
    out.state = line.size() > static_cast<size_t>(used) + 1 ? line.substr(used + 1) : "";
    return true;
}

} // namespace

TermsimProcess::~TermsimProcess() {
    Stop();
}

bool TermsimProcess::Start(const std::string& path, const std::vector<std::string>& args,
                           std::string& error) {
    int pipeFds[2];
    // O_CLOEXEC closes both pipe ends at exec; the stdout copy made by dup2 does not inherit the
    // flag, so only that copy reaches termsim.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    // The child's stdin comes from /dev/null. If execv fails, the message goes to stderr and the
    // child exits 127, which the parent sees as end of file.
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execv(path.c_str(), argv.data());
        std::fprintf(stderr, "velkfleetbench: %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (pid_ < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Its list, up to the ready line; a fleet of thousands starts within seconds.
    std::string line;
    // Each byte waits at most 30 s; a longer line is cut to its first 1000 characters.
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) {
            error = "termsim did not get ready within 30 s";
            return false;
        }
        char c = 0;
        if (read(out_, &c, 1) != 1) {
            error = "termsim ended before it was ready (see its message above)";
            return false;
        }
        if (c != '\n') {
            if (line.size() < 1000) line += c;
            continue;
        }
        TcpTerminal t;
        if (ParseTerminalLine(line, t)) terminals_.push_back(t);
        // Lines that are neither terminal lines nor the ready line are ignored; the ready line
        // ends the loop with the list complete.
        if (line.size() > 6 && line.compare(line.size() - 6, 6, " ready") == 0) return true;
        line.clear();
    }
}

int TermsimProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    // A normal end returns the exit status; a death by signal returns 128 plus the signal number,
    // e.g. 143 when SIGTERM ends it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace velk::fleetbench
