/*
 * Maps a LineConfig onto a termios structure without any system call: it first clears the input,
 * output and local processing flags for raw mode, then sets character size, parity, stop bits,
 * flow control and the rate. Each field outside its accepted values makes the result false, but
 * the remaining fields are still applied. Rates are looked up in a fixed table of termios
 * constants, and a rate missing from it is only flagged through arbitraryRate.
 */
#include "os/linux/serial_termios.h"

namespace velk::os {

namespace {

struct RateConstant {
    uint32_t rate;
    speed_t constant;
};

// Searched linearly. A rate not listed, such as 250000, gets B0 from the lookup and so goes down
// the arbitrary-rate path.
constexpr RateConstant kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The termios constant of a rate, or B0 when it has none.
speed_t RateConstantOf(uint32_t rate) {
    for (const auto& r : kRates)
        if (r.rate == rate) return r.constant;
    // B0 can stand for "not found" because a rate of 0 never reaches the lookup: ApplyLineConfig
    // skips a zero baudRate.
    return B0;
}

} // namespace

bool ApplyLineConfig(termios& t, const LineConfig& config, bool& arbitraryRate) {
    bool tookAll = true;
    arbitraryRate = false;

    // Raw: bytes pass unchanged; a break is counted by the driver, not turned
    // into a zero byte; bytes with parity or framing errors pass as received.
    t.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IGNPAR | IUCLC | IMAXBEL);
    t.c_iflag |= IGNBRK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    // VMIN 1 with VTIME 0 makes a read block until at least one byte has arrived, with no
    // inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    switch (config.dataBits) {
    case 5:
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS5;
        break;
    case 6:
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS6;
        break;
    case 7:
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7;
        break;
    case 8:
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
        break;
    default:
        tookAll = false;
        break;
    }

    // With CMSPAR set, PARODD picks mark parity and its absence picks space parity. So the cases
    // are 0 none, 1 odd, 2 even, 3 mark and 4 space.
    const tcflag_t parityBits = PARENB | PARODD | CMSPAR;
    switch (config.parity) {
    case 0:
        t.c_cflag &= ~parityBits;
        break;
    case 1:
        t.c_cflag = (t.c_cflag & ~parityBits) | PARENB | PARODD;
        break;
    case 2:
        t.c_cflag = (t.c_cflag & ~parityBits) | PARENB;
        break;
    case 3:
        t.c_cflag = (t.c_cflag & ~parityBits) | PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag = (t.c_cflag & ~parityBits) | PARENB | CMSPAR;
        break;
    default:
        tookAll = false;
        break;
    }

    switch (config.stopBits) {
    case 1:
        t.c_cflag &= ~CSTOPB;
        break;
    case 2:
        t.c_cflag |= CSTOPB;
        break;
    default:
        tookAll = false;
        break;
    }

    // These flags are only ever set here. The raw setup above already cleared CRTSCTS, IXON and
    // IXOFF, so a false field leaves them off.
    if (config.rtsCtsFlow) t.c_cflag |= CRTSCTS;
    if (config.xonXoffOut) t.c_iflag |= IXON;
    if (config.xonXoffIn) t.c_iflag |= IXOFF;
    // The start and stop characters are written even when software flow control is off; the cast
    // keeps only the low byte.
    t.c_cc[VSTART] = static_cast<cc_t>(config.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(config.xoffChar);

    // A zero rate leaves whatever speed t already holds.
    if (config.baudRate != 0) {
        const speed_t constant = RateConstantOf(config.baudRate);
        if (constant == B0)
            arbitraryRate = true;
        else if (::cfsetspeed(&t, constant) != 0)
            tookAll = false;
    }
    return tookAll;
}

} // namespace velk::os
