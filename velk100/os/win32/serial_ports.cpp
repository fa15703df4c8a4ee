// Windows: the serial ports the system lists under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, one value per port whose
// data is the port's name (COM1).
#include "os/serial_ports.h"
#include "os/win32/win32.h"

namespace velk::os {

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    // Reading is all this needs; asking for full access would fail for users
    // without administrative rights.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        char name[200] = {};
        BYTE data[200] = {};
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1; // room for a terminating zero the data may lack
        DWORD type = 0;
        // A value whose name or data does not fit ends the walk, as any failure does.
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        std::string port(reinterpret_cast<const char*>(data));
        if (!port.empty()) ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

} // namespace velk::os
