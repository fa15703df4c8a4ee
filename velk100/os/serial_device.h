// A serial line device (a terminal device node: a UART, a USB adapter or a
// pseudo-terminal; on Windows a COM port) opened exclusively. It knows the
// line, not what travels on it. The POSIX backend drives it with termios, the
// Win32 one (win32/serial_device.cpp) with overlapped communications I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace velk::os {

class Event;

// The device path of a port name, or "" when the name names no port. POSIX: a
// name holding '/' is already a path, "COMn" (any case, n from 1) is
// /dev/ttyS(n-1). Win32: "\\.\" followed by the name.
std::string SerialPortPath(const std::string& name);

// How the line is set up. A field whose value the device cannot take keeps the
// device's current value.
struct LineConfig {
    uint32_t baudRate = 9600; // bits per second; 0 keeps the device's rate
    int dataBits = 8;         // 5 to 8
    int parity = 0;           // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 1;         // 1 or 2
    bool rtsCtsFlow = false;  // hardware output flow control
    bool xonXoffOut = false;  // stop sending on XOFF
    bool xonXoffIn = false;   // send XOFF when the input fills
    char xonChar = 0x11;
    char xoffChar = 0x13;
};

// Counters of line events kept by the driver since it started.
struct LineCounters {
    uint32_t dcd = 0;        // carrier detect changes
    uint32_t rng = 0;        // ring indications
    uint32_t frame = 0;      // framing errors
    uint32_t overrun = 0;    // hardware overruns
    uint32_t parity = 0;     // parity errors
    uint32_t brk = 0;        // breaks received
    uint32_t bufOverrun = 0; // input buffer overruns
};

enum class Purge { Input, Output, Both };

// What a wait on the device ended with. HungUp: the line reports a hangup or
// an error (a read still tells what is left).
enum class IoWait { Ready, HungUp, Shutdown, Timeout, Closed, Failed };

class SerialDevice {
  public:
    enum class OpenError { None, NotFound, NotTerminal, Busy, Denied, Failed };

#ifdef _WIN32
    SerialDevice();
#else
    SerialDevice() = default;
#endif
    ~SerialDevice(); // closes the device
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens a terminal device for reading and writing, non-blocking, and takes
    // it exclusively: a second open of the same device fails with Busy until
    // this one closes. Anything but a terminal character device fails.
    bool Open(const std::string& path, OpenError* error = nullptr);
    // Closes the device; true when the close succeeded. False when not open.
    bool Close();
#ifdef _WIN32
    bool IsOpen() const {
        return handle_ != nullptr;
    }
    // No descriptor to poll: a COM port is waited on with WaitInput alone.
    int fd() const {
        return -1;
    }
#else
    bool IsOpen() const {
        return fd_ >= 0;
    }
    int fd() const {
        return fd_;
    }
#endif

    // Raw mode, receiver on, modem control lines ignored, then the fields of
    // `config`. True when the device took every field.
    bool Configure(const LineConfig& config);
    // Raises (or drops) DTR and RTS; false when the device has no such lines.
    bool SetModemLines(bool dtr, bool rts);
    // Discards what waits in the driver's input and/or output buffer.
    bool Purge(Purge which);

    // Non-blocking transfers: the byte count, or -1 with errno set (EAGAIN when
    // nothing can move now, EBADF once the device is closed or its transfers
    // were aborted). Read returns 0 when the line has hung up.
    ssize_t Read(uint8_t* buffer, size_t size);
    ssize_t Write(const uint8_t* bytes, size_t count);

    // Waits until there is something to read or a line event to report, the
    // line hangs up, the shutdown event is set (it wins), or timeoutMs passes
    // (-1: no limit).
    IoWait WaitInput(const Event& shutdown, int timeoutMs);
    // Waits until the device takes more output or the shutdown event is set.
    IoWait WaitOutput(const Event& shutdown);

    // Whether WaitInput(shutdown, ...) watches the device's input: a thread
    // waiting there stops seeing it (or sees it again) at once, without being
    // woken, while another thread drives the device for a while. The first
    // call (true) must come before any thread waits on the device. False
    // when the backend cannot (Win32): a thread waiting there must be got
    // out of its wait through its event first.
    bool SetWaitedOn(bool watched);

    // The same waits without a shutdown event, for a device that one thread
    // drives alone: Ready, HungUp, Timeout, Closed or Failed.
    IoWait WaitInput(int timeoutMs);
    IoWait WaitOutput(int timeoutMs);

    // The driver's line-event counters; false when the device keeps none
    // (pseudo-terminals, most USB adapters).
    bool ReadLineCounters(LineCounters& out) const;

  private:
#ifdef _WIN32
    struct Overlapped;
    // Both input waits: shutdown is an event HANDLE, or null for none.
    IoWait WaitInputOn(void* shutdown, int timeoutMs);
    void* handle_ = nullptr;
    Overlapped* io_;          // the overlapped records of reads, writes and line-event waits
    bool lineEvents_ = false; // the driver reports line events (WaitCommEvent)
    LineCounters counters_;   // line events counted from the driver's reports
#else
    int fd_ = -1;
    int watch_ = -1; // an epoll set holding fd_ while it is waited on
#endif
};

#ifndef _WIN32
// Line rates without a termios constant go through the kernel's arbitrary-rate
// interface. Both work on an open terminal descriptor; false when refused.
bool SetArbitraryBaud(int fd, uint32_t baud);
bool GetBaud(int fd, uint32_t& baud);
#endif

// The reason an open failed, as the library's last-error text gives it.
inline const char* OpenErrorText(SerialDevice::OpenError error) {
    using E = SerialDevice::OpenError;
    switch (error) {
    case E::NotFound:
        return "no such device";
    case E::NotTerminal:
        return "not a serial device";
    case E::Busy:
        return "device or resource busy";
    case E::Denied:
        return "permission denied";
    case E::None:
    case E::Failed:
        break;
    }
    return "cannot open the device";
}

} // namespace velk::os
