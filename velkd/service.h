// `velkd --config FILE`: the service in the foreground until SIGTERM or
// SIGINT; SIGHUP reads the config and the terminals file again.
#pragma once

#include "config.h"
#include "read_file.h"

#include <string>

namespace velkd {

// Reads and checks the config file; errors name the file and line.
bool LoadConfig(const std::string& path, Config& out, std::string& error);

int RunService(const std::string& configPath);

} // namespace velkd
