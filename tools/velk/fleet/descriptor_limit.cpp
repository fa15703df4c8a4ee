/*
 * Reads and raises the process's open-descriptor limit with getrlimit and setrlimit, counts the
 * descriptors open now by listing /proc/self/fd, and turns both into a worker count. A limit that
 * cannot be read, or is unlimited, comes back as SIZE_MAX, which JobsWithin takes as no
 * constraint.
 */
#include "fleet/descriptor_limit.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sys/resource.h>

namespace velk::cli {

namespace {

size_t AsSize(rlim_t value) {
    // RLIM_INFINITY and any value beyond size_t both become SIZE_MAX, the "no limit" value callers
    // test for.
    if (value == RLIM_INFINITY || value > SIZE_MAX) return SIZE_MAX;
    return static_cast<size_t>(value);
}

} // namespace

size_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit is refused for descriptors: the soft one stays.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return AsSize(limit.rlim_cur);
}

size_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
    return AsSize(limit.rlim_cur);
}

size_t OpenDescriptors() {
    std::error_code error;
    size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++n;
    // The listing's own descriptor was counted too.
    return error ? 0 : (n > 0 ? n - 1 : 0);
}

size_t JobsWithin(size_t jobs, size_t limit, size_t open) {
    if (limit == SIZE_MAX) return jobs;
    const size_t used = open + kSpareDescriptors;
    // Example: limit 256 and 20 open give used 36, so (256-36)/5 = 44 workers; when used reaches
    // the limit, fit is 0 and the clamp lifts it to 1.
    const size_t fit = limit > used ? (limit - used) / kDescriptorsPerWorker : 0;
    return std::clamp<size_t>(fit, 1, std::max<size_t>(jobs, 1));
}

} // namespace velk::cli
