// velkd's log: one line an event on standard error, whole lines from any
// thread. Lines carry what happened, never a secret.
#pragma once

#include <string>

namespace velkd {

void LogLine(const std::string& text);

} // namespace velkd
