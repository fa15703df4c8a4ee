/*
 * Runs the velk tool as a child through posix_spawn, with its three standard streams on pipes, so
 * a test can feed it input, read its output as it arrives and collect its exit status. The
 * constructor fills in_, outFd_ and errFd_, and it sets pid_ only when the spawn succeeds. Pump is
 * the one place that reads: it appends to out_ and err_, and it closes a descriptor once its
 * stream ends. ReadLine and Wait both loop over Pump until a deadline. Wait reaps the child only
 * after both outputs have ended; otherwise the destructor kills and reaps it.
 */
#include "running_tool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's whole environment, from which Environment builds the child's.
extern char** environ;

namespace velk::test::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 so that poll never gets a negative timeout, which would make it wait without limit.
int LeftMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Drops VELK_PORT and every variable named in extra, then appends extra, so extra wins: with
// XDG_RUNTIME_DIR=/run/x inherited and extra {"XDG_RUNTIME_DIR=/tmp/d"}, only /tmp/d reaches the
// child. An entry with no '=' is compared by its whole text.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    auto name = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool keep = name(entry) != "VELK_PORT";
        for (const auto& x : extra)
            keep = keep && name(entry) != name(x);
        if (keep) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

} // namespace

RunningTool::RunningTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<std::string>& launcher) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0 || pipe(err) != 0) return;
    // The parent's ends are closed on exec so the child does not inherit them; a child holding the
    // write end of its own input would never see that input end after CloseInput.
    for (int fd : {in[1], out[0], err[0]})
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = launcher;
    argv.push_back(VELK_TOOL_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(env);
    std::vector<char*> e;
    for (auto& s : envStrings)
        e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = -1;
    // a[0] is used as a path and is not searched in PATH, so a launcher's first word must be a
    // whole path; with no launcher it is VELK_TOOL_PATH.
    const int spawned = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; otherwise its own copy of each write end would keep the
    // output pipes open, and reads would never return 0 after the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    // On failure the pipes are kept, pid_ stays -1 so Started() is false, and the reason sits in
    // err_ where Err() shows it.
    if (spawned != 0) {
        err_ = std::string("cannot start velk: ") + std::strerror(spawned);
        return;
    }
    pid_ = pid;
}

// Reaping after SIGKILL keeps a killed child from lingering as a zombie.
RunningTool::~RunningTool() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, outFd_, errFd_})
        if (fd >= 0) close(fd);
}

// Loops over partial writes and retries on EINTR. Empty bytes give true; a closed input with bytes
// left gives false.
bool RunningTool::Write(const std::string& bytes) {
    size_t done = 0;
    while (in_ >= 0 && done < bytes.size()) {
        const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return done == bytes.size();
}

void RunningTool::CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

// Waits up to waitMs for either output, then reads at most 4096 bytes from each ready one.
// Descriptors set to -1 are ignored by poll.
bool RunningTool::Pump(int waitMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (poll(fds, 2, waitMs) < 0 && errno != EINTR) return false;
    std::string* sinks[2] = {&out_, &err_};
    int* owners[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(*owners[i]);
            *owners[i] = -1;
        }
    }
    return true;
}

// lineStart_ indexes into out_, which keeps every byte so that Out() stays whole. With out_ "a\nb"
// and lineStart_ 0, line becomes "a" and lineStart_ 2; the next call finds no newline and pumps
// until "b" is ended, the output ends, or the guard runs out.
bool RunningTool::ReadLine(std::string& line, int guardMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
    for (;;) {
        const size_t end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return true;
        }
        if (outFd_ < 0 || LeftMs(deadline) == 0) return false;
        Pump(LeftMs(deadline));
    }
}

void RunningTool::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

// Closes the input first, since a child that reads its input to the end would not finish without
// it.
int RunningTool::Wait(int guardMs) {
    CloseInput();
    const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
    while ((outFd_ >= 0 || errFd_ >= 0) && LeftMs(deadline) > 0)
        Pump(LeftMs(deadline));
    if (pid_ <= 0) return -1;
    // Both outputs are still open when the guard ran out; the status is not taken, so pid_ stays
    // set.
    if (outFd_ >= 0 || errFd_ >= 0) return -1; // hung: the destructor kills it
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signal gives 128 plus its number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace velk::test::cli
