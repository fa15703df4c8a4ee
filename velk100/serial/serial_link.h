// A serial line that the thread using it drives itself: writes go out and
// replies are read on the calling thread, with no worker thread, window or
// queue in between. It knows bytes, not frames. It either opens its own
// device or, for the length of an exchange, drives one that the port object
// opened and handed over (Attach).
#pragma once

#include "os/serial_device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace velk {

class SerialLink {
  public:
    SerialLink() = default;
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens the port by name ("COMn" or a device path) and sets the line up
    // from a settings text ("115200,n,8,0", as StartComm reads it), DTR and
    // RTS raised. 1 when open; 0 when a port is already open or the port
    // cannot be opened, with the reason in the calling thread's last-error
    // text.
    int32_t Open(const char* port, const char* settings);
    // 1 when the port was open and closed cleanly; 0 when it was not open.
    int32_t Close();
    bool IsOpen() const { return port_ != nullptr; }
    // Drives a device opened elsewhere (the port object's, while it has handed
    // its line over) until Detach; nothing of it is closed here.
    void Attach(std::shared_ptr<os::SerialDevice> device);
    void Detach();
    // The descriptor to poll for received bytes; -1 while closed, and on
    // systems whose ports have none (Windows: Read's own wait is the way).
    int Fd() const;
    // True once the line hung up or failed: nothing more moves until the
    // port is closed and opened again.
    bool Failed() const { return failed_; }

    // Writes every byte within timeoutMs; false when the line is closed or
    // failed or did not take them all in time.
    bool Write(const uint8_t* bytes, size_t count, int timeoutMs);
    // Waits up to timeoutMs (0: no wait) for bytes and reads what is there,
    // at most `size`: the count, 0 when none came, -1 when the line is closed
    // or failed.
    ssize_t Read(uint8_t* buffer, size_t size, int timeoutMs);

  private:
    std::shared_ptr<os::SerialDevice> port_;
    bool attached_ = false;
    bool failed_ = false;
};

} // namespace velk
