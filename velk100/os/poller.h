// Waiting on many sockets at once, with the set kept between waits: a thread
// that serves thousands of connections hands each socket over once, changes
// what it waits for as it goes, and each wait costs what is ready rather than
// what is open. Linux waits in epoll; Windows keeps one WSAPoll array and
// changes it in place (each wait there still looks at every socket, in
// slices that look at the wake event between them). Knows nothing of what
// travels on the sockets.
#pragma once

#include "os/os.h"
#include "os/socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velk::os {

class Poller {
  public:
    // What one wait found: the key a socket was watched with, and kPollRead,
    // kPollWrite and kPollError as for SocketPoll.
    struct Ready {
        uint64_t key = 0;
        uint8_t ready = 0;
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    bool valid() const;

    // Watches s for want (kPollRead | kPollWrite), reported with key (any
    // value but UINT64_MAX, which marks the wake event); a second
    // call changes what s is watched for. want 0 leaves s out of the waits
    // (errors and hang-ups included) until it is watched again. False when
    // the system refuses (out of memory), s unwatched.
    bool Watch(Socket s, uint8_t want, uint64_t key);
    // Forgets s, which the caller closes right after (and has never
    // duplicated); unknown sockets are ignored.
    void Forget(Socket s);
    // How many sockets are handed over (watched or left out for now).
    size_t Size() const;

    // Waits up to timeoutMs (-1: no limit) until a watched socket is ready or
    // wake (may be null) is set, and writes at most max of the ready sockets
    // to out (the rest stay ready for the next wait). Ok (got >= 1),
    // TimedOut, Woken (the event wins over sockets ready with it; got is then
    // 0), Failed.
    NetResult Wait(Ready* out, size_t max, size_t& got, int timeoutMs, const Event* wake);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velk::os
