// Exports of the port list: ListComPorts for hosts of the original contract
// (an open session, a buffer of VELK_PORT_LIST_BYTES) and VelkListComPorts
// with a buffer size.
#include "os/serial_ports.h"
#include "serial/port_list.h"
#include "session/datagram.h"
#include "velk100.h"

extern "C" {

VELK_API void ListComPorts(char* buffer) {
    if (!velk::SessionOpen() || buffer == nullptr) return;
    const std::string list = velk::JoinPortList(velk::os::ListSerialPorts());
    velk::CopyPortList(velk::WholeNamesWithin(list, VELK_PORT_LIST_BYTES), buffer,
                       VELK_PORT_LIST_BYTES);
}

VELK_API size_t VelkListComPorts(char* buffer, size_t size) {
    return velk::CopyPortList(velk::JoinPortList(velk::os::ListSerialPorts()), buffer, size);
}

} // extern "C"
