// Linux: the serial ports sysfs knows, as device paths under /dev.
#include "os/serial_ports.h"

#include "os/linux/sysfs_ports.h"

namespace velk::os {

std::vector<std::string> ListSerialPorts() {
    return FindSysfsSerialPorts("/sys", "/dev");
}

} // namespace velk::os
