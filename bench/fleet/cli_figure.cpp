#include "cli_figure.h"

#include "termsim_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::fleetbench {

namespace {

// Runs argv with its standard output thrown away: its exit status (-1 when
// it could not run) and the wall time it took.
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
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh fleet, its terminal list written by write(fleet), then argv timed.
template <class Write>
bool TimeOnFreshFleet(const CliFigureSettings& s, Write write, const std::vector<std::string>& argv,
                      double& seconds, std::string& why) {
    TermsimProcess termsim;
    std::string error;
    if (!termsim.Start(s.termsim,
                       {"--fleet", std::to_string(s.terminals), "--base-port", "0", "--records",
                        std::to_string(s.records)},
                       error)) {
        why = error;
        return false;
    }
    write(termsim.Terminals());
    const int status = RunTimed(argv, seconds);
    termsim.Stop();
    if (status != 0) {
        why = argv[0] + " exited with " + std::to_string(status);
        return false;
    }
    return true;
}

} // namespace

CliFigure RunCliFigure(const CliFigureSettings& s) {
    CliFigure figure;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkfleetbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        figure.why = std::string("mkdtemp: ") + std::strerror(errno);
        return figure;
    }
    const std::string dir = pattern;
    const std::string terminals = dir + "/terminals", list = dir + "/list", out = dir + "/out";
    std::filesystem::create_directory(out);
    const std::string wait = std::to_string(s.waitMs);
    const bool ok = TimeOnFreshFleet(
                        s,
                        [&](const std::vector<TcpTerminal>& fleet) {
                            std::ofstream f(terminals);
                            for (const TcpTerminal& t : fleet)
                                f << "tcp 127.0.0.1:" << t.port << " " << t.address << "\n";
                        },
                        {s.velk, "--wait", wait, "fleet", "--jobs", "1", "--terminals", terminals,
                         "--out-dir", out, "records", "fetch"},
                        figure.velkSeconds, figure.why) &&
                    TimeOnFreshFleet(
                        s,
                        [&](const std::vector<TcpTerminal>& fleet) {
                            std::ofstream f(list);
                            for (const TcpTerminal& t : fleet)
                                f << "127.0.0.1 " << t.port << " " << t.address << "\n";
                        },
                        {s.anchor, list, wait}, figure.anchorSeconds, figure.why);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    figure.ran = ok;
    return figure;
}

} // namespace velk::fleetbench
