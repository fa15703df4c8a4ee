// One command = one request frame, one exchange, one reply check. The command
// operations of every terminal feature are built from these two runners.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::proto {

// Which exchange a command uses: serial-only commands always take the serial
// exchange; by-mode commands take the network exchange in network mode.
enum class Transport { Serial, ByMode };

// Largest request the serial writer accepts, and so the largest frame built.
constexpr size_t kMaxRequestFrame = 5000;

// Builds the request and runs its exchange without judging the reply: false
// when it could not be sent or got no reply (the session's Result() tells which).
bool SendRequest(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                 const uint8_t* payload, size_t payloadSize);
// Both runners refuse with 1, sending nothing and leaving the session as it
// is, a command started inside another command's wait (from the host's window
// procedure) or from a thread other than the session's.

// Sends command + payload to the terminal at address and judges a status reply.
int32_t RunStatusCommand(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                         const uint8_t* payload, size_t payloadSize);

// Sends command + payload and judges a data reply of at least outSize data
// bytes; on success copies the first outSize data bytes to out.
int32_t RunDataCommand(CDatagram& session, Transport transport, uint32_t address, uint8_t command,
                       const uint8_t* payload, size_t payloadSize, uint8_t* out, size_t outSize);

} // namespace velk::proto
