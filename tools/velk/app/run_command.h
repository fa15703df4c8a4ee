// Finding and running a command by its name, for main and for each line of a
// batch, and the overview `velk --help` prints.
#pragma once

#include "core/command.h"

#include <string>

namespace velk::cli {

// The command of that name, or nullptr.
const Command* FindCommand(const std::string& name);

// "unknown command", with the nearest command's name as a hint when the
// word is near one; never the word itself (it may be a secret).
std::string UnknownCommand(const std::string& name);

// `velk --help`: usage, the global options, the commands and the exit codes.
std::string OverviewText();

// The library's message boxes go to standard error as velk's lines ("velk:
// CAPTION: TEXT"), but for the settings file's problems: the command that
// needs a key the file cannot give tells them in its failure. Call once,
// before any session opens.
void TakeLibraryMessages();

// The installation settings file holds the card root key: readable by
// others, it gives the key away. Told on standard error, naming the file,
// never its content; once a run, by the commands that use the keys.
void WarnAboutSettingsFile();

} // namespace velk::cli
