// Events as `velkd events export` writes them: CSV with a header line, or one
// JSON object a line. Pure.
#pragma once

#include "store.h"

#include <string>

namespace velkd {

std::string EventCsvHeader();
std::string EventCsv(const Event& e);  // one line, ended by '\n'
std::string EventJson(const Event& e); // one line, ended by '\n'
std::string JsonString(const std::string& s);

} // namespace velkd
