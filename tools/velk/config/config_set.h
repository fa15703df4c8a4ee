// velk config set on a terminal's handle session: the settings taken from
// the command line and checked, every one before anything is sent, then sent
// to a terminal one after another.
#pragma once

#include "config/config_settings.h"
#include "core/args.h"
#include "core/report.h"
#include "velk100.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::cli {

// Reads at most limit bytes of a file ("-": standard input); false with the
// reason when it cannot be read or is longer.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error);

// A hex value given as @FILE (at most 64 KiB): the file's text in its place.
bool ExpandHexFile(std::string& word, std::string& error);

// Takes NAME VALUE... from the words args has left and finishes args;
// secretFile: the --secret-file given (taken out of args before any positional
// word, lest its value be read as one). values: each setting read and checked, in the order they
// are to be sent (address last: a new address takes the terminal out of reach of the settings
// behind it). False with the usage error otherwise; an error never repeats a word that may be a
// secret.
bool TakeSettings(Args& args, const std::optional<std::string>& secretFile,
                  std::vector<SettingValue>& values, std::string& error);

// Sends values in order to the terminal at addr, the line open; a failure
// stops there, the settings before it stay set. Each one sent goes into
// report (the line "NAME = VALUE", the field NAME). Returns 0, or the result
// code of the one that failed (report.Fail names it and its export).
int SendSettings(VelkSession* session, int32_t addr, const std::vector<SettingValue>& values,
                 Report& report);

} // namespace velk::cli
