// The admin commands of `velkd --config FILE COMMAND ...`, on the store the
// config names (the service may run meanwhile).
#pragma once

#include "config.h"

#include <string>
#include <vector>

namespace velkd {

// Exit status: 0 done, 1 failed, 2 usage.
int RunAdmin(const Config& config, const std::vector<std::string>& args);

extern const char* const kAdminUsage;

} // namespace velkd
