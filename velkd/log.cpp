/*
 * Each line gets a "velkd: " prefix and is written to standard error under one mutex, so lines
 * from concurrent calls do not interleave.
 */
#include "log.h"

#include <mutex>
#include <unistd.h>

namespace velkd {

void LogLine(const std::string& text) {
    static std::mutex mu;
    std::string line = "velkd: " + text + "\n";
    std::lock_guard lock(mu);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        // On a write error or a zero-byte write, the rest of the line is dropped.
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace velkd
