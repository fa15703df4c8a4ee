/*
 * Runs velkd as a child process through fork and execv, either once for an admin command that is
 * waited on, or as a service whose standard output and error come through a pipe. Start sets pid_
 * and starts reader_, which runs ReadLog to copy the bytes to velkd.log and update counts_ from
 * lines it recognises. WaitFor polls counts_ and reaps the child if it ends early, and Stop
 * signals, reaps and joins the reader. The counts are atomics because the reader thread writes
 * them while the caller's thread reads them.
 */
#include "velkd_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkdbench {

namespace {

// Forks and runs argv with standard output and error on outFd (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, int outFd) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, standard input always reads /dev/null; with outFd -1, output and errors go
        // there too.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(outFd >= 0 ? outFd : null, STDOUT_FILENO);
        dup2(outFd >= 0 ? outFd : null, STDERR_FILENO);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit reports 127 without running the parent's exit
        // handlers in the child.
        _exit(127);
    }
    return pid;
}

int ExitStatus(int status) {
    // A normal exit(3) gives 3, and a death by SIGTERM (15) gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Stop joins reader_, which has to happen before a joinable std::thread is destroyed.
VelkdProcess::~VelkdProcess() {
    Stop();
}

int VelkdProcess::Admin(const std::string& velkd, const std::string& dir,
                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {velkd, "--config", dir + "/velkd.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Admin output is passed straight to the bench's own standard error.
    const pid_t pid = Spawn(argv, STDERR_FILENO);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitStatus(status);
}

bool VelkdProcess::Start(const std::string& velkd, const std::string& dir, std::string& why) {
    int fds[2];
    // dup2 clears close-on-exec on the child's copies, so only the original pipe ends are closed
    // at execv.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = Spawn({velkd, "--config", dir + "/velkd.conf"}, fds[1]);
    // The parent closes its write end so that read returns 0 once the child, the last writer,
    // exits.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    reader_ = std::thread([this, fd = fds[0], log = dir + "/velkd.log"] { ReadLog(fd, log); });
    return true;
}

void VelkdProcess::ReadLog(int fd, const std::string& logPath) {
    std::string line;
    char buffer[8192];
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (log >= 0 && write(log, buffer, static_cast<size_t>(n)) != n) { /* the copy is a help */
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                // Lines longer than 4096 bytes keep only their first 4096 bytes but are still
                // matched when their newline comes.
                if (line.size() < 4096) line += buffer[i];
                continue;
            }
            // "terminal S: N records stored"
            if (const size_t at = line.find(" records stored"); at != std::string::npos) {
                // For "terminal 3: 12 records stored", the text after ": " is "12 records stored",
                // so atol adds 12.
                const size_t colon = line.rfind(": ", at);
                if (colon != std::string::npos)
                    counts_.recordsStored += std::atol(line.c_str() + colon + 2);
            } else if (line.size() > 7 && line.compare(line.size() - 7, 7, ") online") == 0) {
                ++counts_.online;
            } else if (line.find(": list pushed, ") != std::string::npos) {
                ++counts_.listsPushed;
            } else if (line.find(": not reached (miss 1 ") != std::string::npos) {
                ++counts_.missed;
            } else if (line.find("answered default_decision") != std::string::npos) {
                ++counts_.defaulted;
            } else if (line == "velkd: ready") {
                counts_.ready = true;
            }
            // Bytes after the last newline at end of stream are never matched.
            line.clear();
        }
    }
    close(fd);
    if (log >= 0) close(log);
}

bool VelkdProcess::WaitFor(const std::function<bool(const LogCounts&)>& done,
                           std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(counts_)) {
        // The deadline is checked only after done fails, so a zero limit still tests done once.
        if (pid_ < 0 || std::chrono::steady_clock::now() > end) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped here, so clearing pid_ keeps Stop from signalling or
            // waiting on it again.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int VelkdProcess::Stop() {
    int result = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        result = ExitStatus(status);
    }
    // Joining after waitpid lets the reader see end of file once the child exits.
    if (reader_.joinable()) reader_.join();
    return result;
}

} // namespace velkdbench
