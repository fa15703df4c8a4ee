// The serial ports this machine has, as names StartComm accepts. Each OS
// backend provides it its own way.
#pragma once

#include <string>
#include <vector>

namespace velk::os {

// In no particular order; empty when none are found.
std::vector<std::string> ListSerialPorts();

} // namespace velk::os
