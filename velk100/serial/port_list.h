// The port list: serial port names joined by commas in natural order, and
// its copy into a caller's buffer. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velk {

// True when a sorts before b with digit runs compared as numbers
// (/dev/ttyS2 before /dev/ttyS10).
bool NaturalLess(const std::string& a, const std::string& b);

// The names in natural order, one comma between two names.
std::string JoinPortList(std::vector<std::string> names);

// Copies as much of list as fits into buffer (at most size bytes, always
// zero-terminated when size > 0) and returns list's length, as snprintf does.
size_t CopyPortList(const std::string& list, char* buffer, size_t size);

// The longest leading part of list made of whole names that fits in
// `limit` bytes with its terminating zero.
std::string WholeNamesWithin(const std::string& list, size_t limit);

} // namespace velk
