/*
 * Times `velk --port DEVICE sn` against the anchor program, both run as whole processes against
 * one termsim terminal on a pseudo-terminal. SerialTermsim starts termsim as a child, reads the
 * device it names from its output, and holds its standard input open until Stop. RunSnFigure then
 * alternates velk and anchor runs through RunTimed and turns each list of times into a median with
 * MedianMs. The first failed run ends the figure with its reason in why and ran left false. The
 * termsim child is stopped by the destructor on every return path.
 */
#include "sn_figure.h"

#include "timed_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velk::fleetbench {

namespace {

// termsim playing one terminal on a pseudo-terminal of its own, as a child
// process; its standard input is held open (it ends at its end).
class SerialTermsim {
  public:
    ~SerialTermsim() { Stop(); }

    // Starts it and reads its device from "termsim: terminal 1 on DEVICE".
    bool Start(const std::string& path, std::string& device, std::string& error) {
        // in carries the child's standard input and out carries its standard output back here; if
        // the second pipe fails, the first is closed before returning.
        int in[2], out[2];
        if (pipe(in) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        if (pipe(out) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            close(in[0]);
            close(in[1]);
            return false;
        }
        pid_ = fork();
        // In the child, the pipe ends become stdin and stdout and the originals are closed; exit
        // status 127 means execl failed.
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execl(path.c_str(), path.c_str(), "--address", "1", "--quiet",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent keeps only the write end of in and the read end of out; holding input_ open
        // is what keeps termsim running.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
        // When fork fails or the stream cannot be opened, the error is set and Stop, run from the
        // destructor, releases whatever was opened.
        if (pid_ < 0 || output_ == nullptr) {
            error = "cannot start " + path;
            return false;
        }
        char line[512];
        const char kLead[] = "termsim: terminal 1 on ";
        // Lines that do not start with kLead are skipped; the device is the rest of the first
        // matching line without its line end, e.g. "termsim: terminal 1 on /dev/pts/7\n" gives
        // "/dev/pts/7".
        while (std::fgets(line, sizeof line, output_) != nullptr) {
            if (std::strncmp(line, kLead, sizeof kLead - 1) != 0) continue;
            device = line + sizeof kLead - 1;
            while (!device.empty() && (device.back() == '\n' || device.back() == '\r'))
                device.pop_back();
            return true;
        }
        error = path + " ended before it named its line";
        return false;
    }

    // Closing input_ first ends termsim's standard input, and SIGTERM then stops it; waitpid is
    // retried across signal interruptions so the child is reaped. Every field is reset, so a
    // second call does nothing.
    void Stop() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        if (output_ != nullptr) std::fclose(output_);
        output_ = nullptr;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

double MedianMs(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double mid = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return 1000.0 * mid;
}

} // namespace

SnFigure RunSnFigure(const std::string& termsimPath, const std::string& velk,
                     const std::string& anchor, int runs) {
    SnFigure figure;
    SerialTermsim termsim;
    std::string device;
    if (!termsim.Start(termsimPath, device, figure.why)) return figure;
    std::vector<double> velkTimes, anchorTimes;
    // Each round runs velk and then the anchor, so both see the same machine load as it changes
    // over time.
    for (int i = 0; i < runs; ++i) {
        double seconds = 0;
        // Any nonzero status, including -1 when the program could not run, stops the figure with
        // no medians.
        if (RunTimed({velk, "--port", device, "sn"}, seconds) != 0) {
            figure.why = "velk --port " + device + " sn failed";
            return figure;
        }
        velkTimes.push_back(seconds);
        if (RunTimed({anchor, device}, seconds) != 0) {
            figure.why = anchor + " " + device + " failed";
            return figure;
        }
        anchorTimes.push_back(seconds);
    }
    figure.velkMedianMs = MedianMs(velkTimes);
    figure.anchorMedianMs = MedianMs(anchorTimes);
    figure.ran = true;
    return figure;
}

} // namespace velk::fleetbench
