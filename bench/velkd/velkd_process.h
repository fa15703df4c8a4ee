// velkd run as a child process in a folder of its own (its config, terminals
// file and store), its standard error read by a thread that counts what the
// bench waits for: records stored, terminals online, lists pushed, polls that
// missed; a copy goes to velkd.log in its folder. Stopped with SIGTERM.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velkdbench {

struct LogCounts {
    std::atomic<long> recordsStored{0};
    std::atomic<long> online{0};
    std::atomic<long> listsPushed{0};
    std::atomic<long> missed{0};
    std::atomic<long> defaulted{0};
    std::atomic<bool> ready{false};
};

class VelkdProcess {
  public:
    VelkdProcess() = default;
    ~VelkdProcess();
    VelkdProcess(const VelkdProcess&) = delete;
    VelkdProcess& operator=(const VelkdProcess&) = delete;

    // Runs `velkd --config dir/velkd.conf [args]` and waits for it to end
    // (admin commands); its exit status.
    static int Admin(const std::string& velkd, const std::string& dir,
                     const std::vector<std::string>& args);
    // Starts the service; false with why when it cannot.
    bool Start(const std::string& velkd, const std::string& dir, std::string& why);
    // Waits until done() holds or the limit passes; false on the limit or
    // when the service ended.
    bool WaitFor(const std::function<bool(const LogCounts&)>& done,
                 std::chrono::milliseconds limit);
    // SIGTERM, then its exit status (-1 when it was not running).
    int Stop();
    const LogCounts& Counts() const { return counts_; }

  private:
    // Counts what the log tells and copies it to logPath.
    void ReadLog(int fd, const std::string& logPath);

    pid_t pid_ = -1;
    std::thread reader_;
    LogCounts counts_;
};

} // namespace velkdbench
