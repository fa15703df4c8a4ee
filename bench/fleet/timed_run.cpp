/*
 * Runs a program as a child with its standard output sent to /dev/null, measuring wall time from
 * just before fork until the child is reaped. It returns the exit status, or -1 when fork fails or
 * a signal ends the child; a failed exec shows as 127.
 */
#include "timed_run.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::fleetbench {

int RunTimed(const std::vector<std::string>& argv, double& seconds) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        // execv treats argv[0] as a path and does no PATH search.
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace velk::fleetbench
