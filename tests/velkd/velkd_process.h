// What velkd's process tests share: a child process with its output in a
// file, reading files, a free loopback port, and a terminal's call.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velkd::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process; its standard input a pipe held open, its standard output
// and error copied through a pipe into a file (a pipe, so that a file size limit
// on the child leaves its output whole). fileSizeLimit > 0: RLIMIT_FSIZE.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::string& errFile,
          rlim_t fileSizeLimit = 0) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 2);
            dup2(out[1], 1);
            if (fileSizeLimit > 0) {
                rlimit limit{fileSizeLimit, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        copier_ = std::thread([fd = out[0], errFile] {
            const int file = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                if (write(file, buffer, static_cast<size_t>(n)) != n) break;
            close(file);
            close(fd);
        });
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (in_ >= 0) close(in_);
        if (copier_.joinable()) copier_.join();
    }
    pid_t Pid() const { return pid_; }
    void Signal(int s) { kill(pid_, s); }
    // Writes text to the child's standard input.
    bool Send(const std::string& text) {
        return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Exit status, 128 + signal, -1 when it has not ended within limit. Once it
    // has ended, its output is all in the file.
    int Wait(std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (copier_.joinable()) copier_.join();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::thread copier_;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A free port below the kernel's range for outgoing connections, so that no
// connection another test makes meanwhile takes it.
inline int FreePort() {
    std::random_device seed;
    std::mt19937 random(seed());
    for (;;) {
        const int port = 20000 + static_cast<int>(random() % 12000);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (free) return port;
    }
}

// One call as a terminal makes it: a real-time record frame with the card and
// a sequence of its own; the answer's payload byte, or -1 for none.
inline int Call(int port, int address, uint32_t sequence, uint32_t card) {
    uint8_t record[28] = {};
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<uint8_t>(sequence >> (8 * i));
        record[4 + i] = static_cast<uint8_t>(card >> (8 * (3 - i)));
    }
    std::vector<uint8_t> f = {0xA5, 0xA5, static_cast<uint8_t>(address), 0, 31, 0, 0x03};
    f.insert(f.end(), record, record + 28);
    unsigned sum = 0;
    for (size_t i = 6; i < f.size(); ++i)
        sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(static_cast<uint8_t>(sum >> 8));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int answer = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size())) {
        uint8_t reply[64];
        size_t got = 0;
        for (ssize_t n;
             got < sizeof reply && (n = recv(fd, reply + got, sizeof reply - got, 0)) > 0;)
            got += static_cast<size_t>(n);
        if (got >= 10) answer = reply[7];
    }
    close(fd);
    return answer;
}

} // namespace velkd::testing
