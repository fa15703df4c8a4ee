#include "config/host_clock.h"

#include <ctime>
#include <mutex>

namespace velk::cli {

ClockTime HostLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        // std::localtime hands out one shared object: velk fleet's workers
        // take the time one at a time and copy it out under the lock.
        static std::mutex lock;
        const std::lock_guard<std::mutex> held(lock);
        if (const std::tm* shared = std::localtime(&now)) local = *shared;
    }
    ClockTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec; // a leap second
    return t;
}

} // namespace velk::cli
