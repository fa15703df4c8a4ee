// Arbitrary line rates (termios2 with BOTHER). Kept apart because the kernel's
// termios definitions cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <cstdint>
#include <sys/ioctl.h>

namespace velk::os {

bool SetArbitraryBaud(int fd, uint32_t baud) {
    struct termios2 t {};
    if (baud == 0 || ::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(CBAUD << IBSHIFT); // the input rate follows the output rate
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &t) != 0) return false;
    // The driver may round or refuse the rate; read back what it took.
    struct termios2 check {};
    if (::ioctl(fd, TCGETS2, &check) != 0) return false;
    return check.c_ospeed == baud;
}

bool GetBaud(int fd, uint32_t& baud) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    baud = t.c_ospeed;
    return true;
}

} // namespace velk::os
