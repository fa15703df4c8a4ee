/*
 * Times the velk tool's sequential fleet fetch against velkfleetanchor over a set number of runs,
 * taking them in turns. Each run gets a newly started termsim fleet and its own empty output
 * folder under one temporary directory. TimeOnFreshFleet starts termsim, passes its terminal list
 * to a callback that writes the list file in the format the timed program reads, times the
 * program, then stops termsim. RunCliFigure keeps both timings per run and reports the medians
 * only when every run succeeded. It removes the temporary directory whether or not the runs
 * succeeded.
 */
#include "cli_figure.h"

#include "termsim_process.h"
#include "timed_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velk::fleetbench {

namespace {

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
    // The list is written only after termsim has started, because the ports it reports are known
    // only then (base port 0 lets it choose them).
    write(termsim.Terminals());
    const int status = RunTimed(argv, seconds);
    // termsim is stopped before the exit status is looked at, so a failed run does not leave the
    // fleet process running.
    termsim.Stop();
    if (status != 0) {
        why = argv[0] + " exited with " + std::to_string(status);
        return false;
    }
    return true;
}

// An even count averages the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives (2 +
// 3) / 2 = 2.5; an odd count takes the middle one.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

CliFigure RunCliFigure(const CliFigureSettings& s) {
    CliFigure figure;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkfleetbench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so after success pattern holds the name of
    // the directory it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        figure.why = std::string("mkdtemp: ") + std::strerror(errno);
        return figure;
    }
    const std::string dir = pattern;
    const std::string terminals = dir + "/terminals", list = dir + "/list";
    const std::string wait = std::to_string(s.waitMs);
    // In turns (velk, then the program), each run into empty folders: the
    // machine's load falls on both alike; the medians compared.
    std::vector<double> velkTimes, anchorTimes;
    bool ok = true;
    for (long run = 0; ok && run < s.runs; ++run) {
        const std::string out = dir + "/out-" + std::to_string(run),
                          anchorOut = dir + "/anchor-out-" + std::to_string(run);
        std::filesystem::create_directory(out);
        std::filesystem::create_directory(anchorOut);
        double velkSeconds = 0, anchorSeconds = 0;
        // Because of the &&, the anchor run is skipped when velk's run fails, and the failure ends
        // the loop; figure.why then holds the reason for that first failure.
        ok = TimeOnFreshFleet(
                 s,
                 [&](const std::vector<TcpTerminal>& fleet) {
                     std::ofstream f(terminals);
                     for (const TcpTerminal& t : fleet)
                         f << "tcp 127.0.0.1:" << t.port << " " << t.address << "\n";
                 },
                 {s.velk, "--wait", wait, "fleet", "--jobs", "1", "--terminals", terminals,
                  "--out-dir", out, "records", "fetch"},
                 velkSeconds, figure.why) &&
             TimeOnFreshFleet(
                 s,
                 [&](const std::vector<TcpTerminal>& fleet) {
                     std::ofstream f(list);
                     for (const TcpTerminal& t : fleet)
                         f << "127.0.0.1 " << t.port << " " << t.address << "\n";
                 },
                 {s.anchor, list, wait, anchorOut}, anchorSeconds, figure.why);
        // Times are pushed even for a failed run, but the medians are taken only when every run
        // succeeded.
        velkTimes.push_back(velkSeconds);
        anchorTimes.push_back(anchorSeconds);
    }
    if (ok) {
        figure.velkSeconds = Median(velkTimes);
        figure.anchorSeconds = Median(anchorTimes);
    }
    // The error_code overload keeps a failed cleanup from throwing; the figure does not depend on
    // the removal.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    figure.ran = ok;
    return figure;
}

} // namespace velk::fleetbench
