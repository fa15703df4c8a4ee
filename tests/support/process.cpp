/*
 * Starts a program with posix_spawn and collects its standard output, its standard error and its
 * exit status. Environment builds the child's environment from this process's own: it drops the
 * names listed in unset and those that env overrides, then appends env's entries. RunProcess
 * connects stdin to /dev/null, stdout to a pipe or a pseudo-terminal, and stderr to a pipe. It
 * then polls both read ends until each ends or the hang guard kills the child, and finally reaps
 * the child with waitpid.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velk::test {

namespace {

std::vector<std::string> Environment(const ProcessOptions& options) {
    std::vector<std::string> env;
    // The name is everything before the first '='; an entry without '=' counts whole as its name,
    // since substr with npos takes the rest.
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const auto& u : options.unset)
            keep = keep && name(entry) != u;
        for (const auto& o : options.env)
            keep = keep && name(entry) != name(o);
        if (keep) env.push_back(entry);
    }
    // Overrides go after the kept entries, in the order given, so a name listed in both unset and
    // env still ends up present with env's value.
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int outRead = -1, outWrite = -1;
    if (options.stdoutTerminal) {
        outRead = posix_openpt(O_RDWR | O_NOCTTY);
        // On any setup failure the caller gets the default result: status -1, empty output, not
        // hung.
        if (outRead < 0 || grantpt(outRead) != 0 || unlockpt(outRead) != 0) return result;
        outWrite = open(ptsname(outRead), O_RDWR | O_NOCTTY);
        if (outWrite < 0) return result;
    } else {
        if (pipe(outPipe) != 0) return result;
        outRead = outPipe[0];
        outWrite = outPipe[1];
    }
    if (pipe(errPipe) != 0) return result;
    // Close-on-exec keeps the parent's read ends from being inherited by the child.
    fcntl(outRead, F_SETFD, FD_CLOEXEC);
    fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite, 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> envStrings = Environment(options);
    std::vector<char*> env;
    for (const auto& e : envStrings)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the write ends, so the read ends can report end of input once
    // the child's copies are gone.
    close(outWrite);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outRead);
        close(errPipe[0]);
        // posix_spawn returns the error number instead of setting errno, hence strerror(spawned).
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    // Read both until they end (a pseudo-terminal ends with EIO once the child is gone).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.hangGuardMs);
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll just loops; any other poll failure ends the read loop, and the child
        // is then reaped as usual.
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // Example: a child killed by SIGKILL (9), as the hang guard does, reports 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace velk::test
