// IPv4 stream sockets for the network transports: create, connect with a
// bound on the time it takes, listen and accept, send everything, receive
// once, drain, close. Every wait has a time limit and can be cut short by an
// Event, so a thread blocked in the network is always woken for a stop. A peer
// that goes away never raises a signal; it is a result. Knows nothing of what
// travels on the connection.
#pragma once

#include "os/os.h"

#include <cstddef>
#include <cstdint>

namespace velk::os {

using Socket = intptr_t;              // a descriptor; the Win32 backend keeps a SOCKET here
constexpr Socket kInvalidSocket = -1; // what a failed creation gives

// Starts and ends the platform's socket library (nothing to do on POSIX).
bool SocketsStartup();
void SocketsCleanup();

// Strict dotted-decimal IPv4 text ("192.168.1.20"): four decimal parts of at
// most three digits, each 0 to 255, nothing before, between or after. The
// address comes back in network byte order.
bool ParseIpv4(const char* text, uint32_t& addressNetworkOrder);

enum class NetResult {
    Ok,
    TimedOut, // the time limit passed first
    Woken,    // the wake event was set first
    Refused,  // nothing listens at the peer's port
    Closed,   // the peer closed its side (a receive of 0 bytes)
    Failed,   // any other error (reset, unreachable, bad socket)
};

// A new IPv4 stream socket, or kInvalidSocket.
Socket TcpSocket();
void SocketClose(Socket s); // closes at once; kInvalidSocket is ignored
// Sends the peer an orderly end of stream (what was sent before still arrives).
void SocketShutdownSend(Socket s);

// Connects s to the peer. timeoutMs bounds the wait (-1: no bound of ours).
NetResult TcpConnect(Socket s, uint32_t addressNetworkOrder, uint16_t port, int timeoutMs);

// Binds s to every local address at port (0: any free port) with the port
// reusable at once after an earlier listener closed, then listens.
bool TcpListen(Socket s, uint16_t port, int backlog);
uint16_t LocalPort(Socket s); // 0 when unbound or on error

// Waits up to timeoutMs (-1: no limit) for a connection on a listening
// socket, or until wake (may be null) is set.
NetResult TcpAccept(Socket listener, int timeoutMs, const Event* wake, Socket& accepted);

// One accept without waiting, for a thread that waits on the listener in a
// Poller: Ok with the connection (already non-blocking) and its peer, TimedOut
// when none waits now, Failed otherwise (out of descriptors, say).
NetResult TcpAcceptNow(Socket listener, Socket& accepted, uint32_t& addressNetworkOrder,
                       uint16_t& port);

// Sends all size bytes, waiting up to timeoutMs (-1: no limit) overall, or
// until wake is set. sent tells how many bytes went out.
NetResult SocketSend(Socket s, const void* data, size_t size, int timeoutMs, const Event* wake,
                     size_t& sent);

// One receive of up to size bytes: waits up to timeoutMs (-1: no limit) for
// bytes to arrive, then takes what is there. Ok with got > 0, or Closed.
// Without a wake event, what is there already is taken without a wait.
NetResult SocketRecv(Socket s, void* buffer, size_t size, int timeoutMs, const Event* wake,
                     size_t& got);

// Waiting on many sockets at once, for a thread that serves several
// connections side by side. Each item names a socket and what to wait for;
// ready tells what came. A socket that is kInvalidSocket is left out.
enum PollFlags : uint8_t {
    kPollRead = 1,  // bytes to read, the peer's end of stream, or a connection to accept
    kPollWrite = 2, // room to send
    kPollError = 4, // (ready only) an error or hang-up: the next call on the socket tells which
};
struct PollItem {
    Socket s = kInvalidSocket;
    uint8_t want = 0;  // kPollRead | kPollWrite
    uint8_t ready = 0; // set by SocketPoll
};
// Waits up to timeoutMs (-1: no limit) until a socket is ready for what it
// wants (or has an error), or wake (may be null) is set. Ok: at least one
// item's ready is set; TimedOut; Woken (the event is looked at first, and
// every ready is then 0); Failed. POSIX waits in one poll() together with
// the event's descriptor; Windows in WSAPoll slices of a few milliseconds,
// looking at the event between them, so a wake takes up to one slice there.
NetResult SocketPoll(PollItem* items, size_t count, int timeoutMs, const Event* wake);

// The peer of a connected socket; false when it has none (or on error).
bool PeerAddress(Socket s, uint32_t& addressNetworkOrder, uint16_t& port);

// Discards every byte waiting on s now, without waiting for more; returns how many.
size_t SocketDrain(Socket s);

// Socket options, as a transport asks for them. Results are true on success.
bool SocketSetTimeouts(Socket s, uint32_t sendMs, uint32_t recvMs); // 0 = none
bool SocketSetRecvBuffer(Socket s, int bytes);
bool SocketSetLinger(Socket s, bool on, int seconds);
bool SocketSetBlocking(Socket s, bool blocking);

} // namespace velk::os
