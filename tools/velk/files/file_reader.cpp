/*
 * Reads a descriptor's bytes at given offsets with pread, which leaves the file position alone.
 * ReadUpTo collects into one string what ReadChunks hands over chunk by chunk.
 */
#include "files/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace velk::cli {

bool ReadChunks(int fd, uint64_t offset, uint64_t max,
                const std::function<void(const char*, size_t)>& take) {
    char chunk[65536];
    uint64_t done = 0;
    while (done < max) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, max - done));
        const ssize_t n = pread(fd, chunk, want, static_cast<off_t>(offset + done));
        // An interrupted read has read nothing, so it is simply tried again at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Zero means end of file, so ending with fewer than max bytes still counts as success.
        if (n == 0) break;
        take(chunk, static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool ReadUpTo(int fd, uint64_t offset, size_t max, std::string& out) {
    out.clear();
    return ReadChunks(fd, offset, max,
                      [&out](const char* bytes, size_t count) { out.append(bytes, count); });
}

} // namespace velk::cli
