#include "serial/port_link.h"
#include "velk100.h"

namespace velk {

void ReportIoError(os::Wnd sessionWnd) {
    os::MessageBox("The I/O operation has been Error beause I/O is Open!", "Velk100");
    os::PostMessage(sessionWnd, WM_COMM_IOERROR, 0, 0);
}

} // namespace velk
