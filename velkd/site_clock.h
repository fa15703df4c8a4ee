// The site's clock: the host's time in the configured time zone, the
// terminals' BCD clock bytes, and the host time written into events.
#pragma once

#include "schedule.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace velkd {

// Makes name the process's local zone (TZ, tzset). Call before any thread
// starts. False when the system has no such zone.
bool UseTimeZone(const std::string& name, std::string& error);

// Local time of t in the zone in use, as the decisions read it.
LocalTime SiteTime(std::time_t t);

// Seven BCD bytes as terminals keep their clock: century, year, month, day,
// hour, minute, second, for t in the zone in use.
std::array<uint8_t, 7> TerminalClockBytes(std::time_t t);

// The time seven BCD clock bytes stand for, in the zone in use; nothing when
// they are no date and time. text receives "YYYY-MM-DD hh:mm:ss".
std::optional<std::time_t> ReadClockBytes(const uint8_t* bcd, std::string& text);

// "2025-03-14T09:30:00.123Z": the host's time in events (UTC).
std::string HostTimeText(std::chrono::system_clock::time_point t);

} // namespace velkd
