// Serial port discovery from a sysfs tree. Pure: only standard C++ file
// system calls under the roots it is given, so it runs on a fake tree too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::os {

// The serial ports under sysfsRoot/class/tty, as paths under devRoot, in no
// particular order. A port is listed when its tty has a device bound to a
// driver, its device node exists under devRoot, and, for serial-core ports
// (those with a "type" attribute), the kernel reports a UART behind it
// (type not 0); a legacy serial8250 port must report one. Pseudo-terminals,
// virtual consoles and devices without a driver have no device or no driver
// and are left out.
std::vector<std::string> FindSysfsSerialPorts(const std::filesystem::path& sysfsRoot,
                                              const std::filesystem::path& devRoot);

} // namespace velk::os
