// What termsim's modes share on their command line: whole numbers, hex bytes,
// the message for a bad value, and the options of the line the terminals
// answer on (-a/--address, -d/--device, -b/--baud, -u/--uid).
#pragma once

#include "simulator.h"

#include <cstdint>
#include <getopt.h>
#include <string>
#include <vector>

namespace velk::termsim {

// A whole number, decimal or 0x hex, within low..high.
bool ParseNumber(const char* text, long low, long high, long& out);
bool ParseNumber(const char* text, long low, long high, int& out);
// Hex bytes, two digits each; spaces and colons between them are skipped.
bool ParseHexBytes(const char* text, std::vector<uint8_t>& out);
// "termsim: bad value for OPTION" on standard error; returns 2, the exit status.
int BadValue(const char* option);

// "a:d:b:u:": for getopt_long's short options, before a mode's own.
extern const char* const kLineShortOptions;
// own (without its terminating entry) and the line options, terminated, for
// getopt_long.
std::vector<option> WithLineOptions(std::vector<option> own);
// Takes a line option's value into out (address, device, baud, uid): false
// when code is none of them. bad: its value is out of range (the message is
// printed).
bool TakeLineOption(int code, const char* arg, SimulatorOptions& out, bool& bad);

} // namespace velk::termsim
