/*
 * Converts between host time and the site's local time in the zone set by UseTimeZone. It gives
 * the weekday and minute the decisions read, the seven BCD clock bytes terminals keep, and a UTC
 * text for events. Every conversion except HostTimeText goes through localtime_r or mktime, so
 * UseTimeZone must run first.
 */
#include "site_clock.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace velkd {

namespace {

int Bcd(uint8_t b) {
    // A nibble above 9 is no BCD digit: 0x25 gives 25, 0x2A gives -1.
    if ((b >> 4) > 9 || (b & 15) > 9) return -1;
    return (b >> 4) * 10 + (b & 15);
}

uint8_t ToBcd(int v) {
    // Holds only for 0 to 99: 59 gives 0x59.
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

} // namespace

bool UseTimeZone(const std::string& name, std::string& error) {
    struct stat st {};
    const std::string file = "/usr/share/zoneinfo/" + name;
    if (name != "UTC" && (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        error = "no such time zone on this system (" + file + ")";
        return false;
    }
    // "UTC" needs no zoneinfo file and becomes the POSIX rule UTC0. Other names get a leading
    // colon, the form that makes the C library read that zoneinfo file.
    setenv("TZ", name == "UTC" ? "UTC0" : (":" + name).c_str(), 1);
    tzset();
    return true;
}

LocalTime SiteTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    // tm_wday counts from Sunday as 0; adding 6 mod 7 makes Monday 0 and Sunday 6.
    lt.weekday = (tm.tm_wday + 6) % 7;
    lt.minute = tm.tm_hour * 60 + tm.tm_min;
    // A leap second, 60, is held at 59 to keep seconds in 0-59.
    lt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return lt;
}

std::array<uint8_t, 7> TerminalClockBytes(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    // Year 2025 gives the bytes 0x20 and 0x25.
    return {ToBcd(year / 100),
            ToBcd(year % 100),
            ToBcd(tm.tm_mon + 1),
            ToBcd(tm.tm_mday),
            ToBcd(tm.tm_hour),
            ToBcd(tm.tm_min),
            ToBcd(tm.tm_sec > 59 ? 59 : tm.tm_sec)};
}

std::optional<std::time_t> ReadClockBytes(const uint8_t* c, std::string& text) {
    int v[7];
    for (int i = 0; i < 7; ++i)
        if ((v[i] = Bcd(c[i])) < 0) return std::nullopt;
    const int year = v[0] * 100 + v[1];
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || v[2] < 1 || v[2] > 12 || v[3] < 1 || v[3] > kMonthDays[v[2] - 1] ||
        v[4] > 23 || v[5] > 59 || v[6] > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = v[2] - 1;
    tm.tm_mday = v[3];
    tm.tm_hour = v[4];
    tm.tm_min = v[5];
    tm.tm_sec = v[6];
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    const std::time_t t = mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, v[2], v[3], v[4], v[5],
                  v[6]);
    text = buf;
    return t;
}

std::string HostTimeText(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // 2025-03-14 09:30:00.123 UTC gives 123 ms after the whole seconds, written as
    // "2025-03-14T09:30:00.123Z".
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

} // namespace velkd
