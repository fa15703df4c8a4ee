/*
 * Opens the terminal's side of a serial link, either a new pseudo-terminal pair or an existing
 * device, and puts it in raw mode. The descriptors and the path a host should open are stored in a
 * SerialLine, and CloseSerialLine closes whatever it holds.
 */
#include "serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace velk::termsim {

namespace {

void SetError(std::string* error, const std::string& text) {
    // Reads errno at once, so it must be called right after the failing call.
    if (error != nullptr) *error = text + ": " + std::strerror(errno);
}

// Any rate not listed, including 115200 itself, maps to B115200.
speed_t BaudConstant(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 230400:
        return B230400;
    default:
        return B115200;
    }
}

} // namespace

bool OpenPtyLine(SerialLine& line, std::string* error) {
    char name[256] = {};
    if (openpty(&line.fd, &line.slaveFd, name, nullptr, nullptr) != 0) {
        SetError(error, "openpty");
        return false;
    }
    // Raw mode on the far end, so bytes pass through without line editing, echo or translation.
    termios t{};
    tcgetattr(line.slaveFd, &t);
    cfmakeraw(&t);
    tcsetattr(line.slaveFd, TCSANOW, &t);
    fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
    // A host program started meanwhile must not hold the line open: a hang-up
    // closes it for good.
    fcntl(line.fd, F_SETFD, FD_CLOEXEC);
    fcntl(line.slaveFd, F_SETFD, FD_CLOEXEC);
    line.path = name;
    return true;
}

bool OpenDeviceLine(const std::string& device, int baud, SerialLine& line, std::string* error) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    line.fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.fd < 0) {
        SetError(error, "open " + device);
        return false;
    }
    termios t{};
    // If the descriptor is not a terminal, tcgetattr fails and the device stays open with its
    // settings unchanged.
    if (tcgetattr(line.fd, &t) == 0) {
        cfmakeraw(&t);
        // CLOCAL ignores the modem control lines, and CREAD turns on the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, BaudConstant(baud));
        cfsetospeed(&t, BaudConstant(baud));
        tcsetattr(line.fd, TCSANOW, &t);
    }
    line.path = device;
    return true;
}

void CloseSerialLine(SerialLine& line) {
    // Each descriptor is reset to -1, so a second call closes nothing.
    for (int* fd : {&line.fd, &line.slaveFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

} // namespace velk::termsim
