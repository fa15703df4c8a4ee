// Opening the terminal's end of a serial line: a new pseudo-terminal whose
// far end a host opens, or a given serial device in raw mode. Both ends come
// back non-blocking and close-on-exec.
#pragma once

#include <string>

namespace velk::termsim {

struct SerialLine {
    int fd = -1;      // the terminal's end
    int slaveFd = -1; // a pseudo-terminal's far end, held open so the line never hangs up
    std::string path; // what a host opens
};

// False (with a reason) when the line cannot be opened; line is then closed.
bool OpenPtyLine(SerialLine& line, std::string* error);
bool OpenDeviceLine(const std::string& device, int baud, SerialLine& line, std::string* error);
void CloseSerialLine(SerialLine& line);

} // namespace velk::termsim
