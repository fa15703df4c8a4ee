#include "os/linux/sysfs_ports.h"

#include <fstream>
#include <system_error>

namespace velk::os {

namespace fs = std::filesystem;

namespace {

// The UART type the kernel reports for a serial-core port: -1 without the
// attribute, 0 when no UART answers.
long UartType(const fs::path& tty) {
    std::ifstream in(tty / "type");
    if (!in) return -1;
    long type = -1;
    in >> type;
    return in ? type : -1;
}

} // namespace

std::vector<std::string> FindSysfsSerialPorts(const fs::path& sysfsRoot, const fs::path& devRoot) {
    std::vector<std::string> ports;
    std::error_code ec;
    fs::directory_iterator it(sysfsRoot / "class" / "tty", ec);
    if (ec) return ports;
    for (const fs::directory_entry& entry : it) {
        const fs::path tty = entry.path();
        const fs::path driver = tty / "device" / "driver";
        if (!fs::exists(driver, ec)) continue; // no device, or a device without a driver
        const fs::path bound = fs::canonical(driver, ec);
        if (ec) continue;
        const long type = UartType(tty);
        if (type == 0) continue;
        if (type < 0 && bound.filename() == "serial8250") continue;
        const fs::path node = devRoot / tty.filename();
        if (!fs::exists(node, ec)) continue;
        ports.push_back(node.string());
    }
    return ports;
}

} // namespace velk::os
