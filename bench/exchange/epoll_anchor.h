// velkbench: the anchor for server mode, a plain epoll server written the
// short way on its own thread. It does what the library does for each
// caller and nothing more: accept, receive until the frame is whole (or 1000
// bytes, or the caller's end), have the host's answer made (GetRealTimeRecord
// and PackResponseByte, as the benchmark host does), send it, end its side in
// order and close once the caller has closed. Backlog 500 and the thread's
// priority as the library's.
#pragma once

#include <cstdint>
#include <thread>

namespace velk::bench {

class EpollAnchor {
  public:
    EpollAnchor() = default;
    ~EpollAnchor() { Stop(); }
    EpollAnchor(const EpollAnchor&) = delete;
    EpollAnchor& operator=(const EpollAnchor&) = delete;
    // Listens on a free loopback port and starts the thread; false on failure.
    bool Start();
    uint16_t Port() const { return port_; }
    void Stop();

  private:
    void Run();
    int listener_ = -1;
    int wake_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace velk::bench
