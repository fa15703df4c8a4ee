#include "serial/port_link.h"
#include "velk100.h"

namespace velk {

void ReportIoError(os::Wnd sessionWnd, std::atomic<bool>* lineFailed) {
    if (lineFailed != nullptr) lineFailed->store(true);
    // Posted before the box: a host's box may stay open for long, and a
    // command waiting on the line must not wait for it.
    os::PostMessage(sessionWnd, WM_COMM_IOERROR, 0, 0);
    os::MessageBox("The I/O operation has been Error beause I/O is Open!", "Velk100");
}

} // namespace velk
