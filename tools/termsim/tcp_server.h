// The terminal's TCP side: listens on a loopback port as a network terminal
// does, serves one host connection at a time (a new connection replaces the
// old one), assembles request frames from the stream and answers each as the
// responder says, with the misbehaviour in force: late or never, in pieces,
// with bytes before or after the reply, or closing or resetting the
// connection instead of answering. Start/Stop from any thread.
#pragma once

#include "faults.h"
#include "frame_assembler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk::termsim {

class TcpServer {
  public:
    static constexpr size_t kMaxFrame = 5000;
    // Writes the reply to a request frame into out and returns its size (0: no
    // answer); fills faults with the misbehaviour in force.
    using Responder = std::function<size_t(const uint8_t* frame, size_t size, uint8_t* out,
                                           size_t capacity, Faults& faults)>;

    explicit TcpServer(Responder responder);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on 127.0.0.1 at port (0: any free port) and starts the thread.
    bool Start(uint16_t port, std::string* error);
    void Stop();
    uint16_t Port() const { return port_; }
    // Sends bytes to the connected host as soon as possible (dropped when none is).
    void SendBytes(const std::vector<uint8_t>& bytes);
    uint64_t Connections() const { return connections_.load(); }

  private:
    void Loop();
    void Accept();
    void ReadClient();
    void OnFrame(const uint8_t* frame, size_t size);
    void Answer(const uint8_t* reply, size_t size, const Faults& faults);
    bool Pause(int ms); // false when stopping
    void Write(const uint8_t* bytes, size_t count);
    void DropClient(bool reset);
    void Wake();

    Responder responder_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<uint64_t> connections_{0};

    std::mutex mu_; // stop_, outbox_
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<std::vector<uint8_t>> outbox_;

    // Used by the server's thread only.
    host::FrameAssembler assembler_{kMaxFrame};
    std::vector<uint8_t> replyBuf_ = std::vector<uint8_t>(kMaxFrame);
    std::vector<uint8_t> shapedBuf_ = std::vector<uint8_t>(kMaxFrame);
    uint32_t recordSequence_ = 0;
};

} // namespace velk::termsim
