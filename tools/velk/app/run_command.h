// Finding and running a command by its name, for main and for each line of a
// batch, and the overview `velk --help` prints.
#pragma once

#include "core/command.h"

#include <string>

namespace velk::cli {

// The command of that name, or nullptr.
const Command* FindCommand(const std::string& name);

// `velk --help`: usage, the global options, the commands and the exit codes.
std::string OverviewText();

// The installation settings file holds the card root key: readable by
// others, it gives the key away. Told on standard error, naming the file,
// never its content.
void WarnAboutSettingsFile();

} // namespace velk::cli
