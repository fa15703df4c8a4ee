// Numbers and ranges on termsim's command line: "7", "5000-5199",
// "3,10,20-29". Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace velk::termsim {

// One number or one range FIRST-LAST (FIRST <= LAST), each within low..high.
bool ParseRange(const char* text, long low, long high, long& first, long& last);
// A comma-separated list of numbers and ranges within low..high (high - low
// below 65536); out is the set, ascending, each once. False for an empty
// list, an empty item or anything that is not a number or range.
bool ParseNumberList(const char* text, long low, long high, std::vector<long>& out);

} // namespace velk::termsim
