/*
 * Reads the current local time with the platform's reentrant conversion and copies it into a
 * ClockTime, turning tm's years since 1900 and 0-based month into calendar values.
 */
#include "host_clock.h"

#include <ctime>

namespace velk::cli {

ClockTime HostLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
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
