// Fetching one terminal's records, whatever carries the commands: connect,
// then RecvRecord and DeleteRecord 20 at a time until the terminal holds
// none, each batch checked before exactly its records are deleted (read,
// then clear only what was read), and disconnect.
#pragma once

#include "termsim_process.h"

#include <chrono>
#include <cstdint>

namespace velk::fleetbench {

// The commands a fetch needs, on one session: the flat API's, or a handle
// session's.
class Link {
  public:
    virtual ~Link() = default;
    virtual bool Connect(const char* ip, uint16_t port) = 0; // within the wait time
    virtual int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) = 0;
    virtual int32_t DeleteRecord(int32_t addr, int32_t count) = 0;
    virtual void Disconnect() = 0;
};

struct FetchResult {
    bool connected = false;
    int32_t failure = 0;     // the command's result that ended the fetch early, 0 none
    int64_t records = 0;     // fetched and deleted
    bool exactlyOnce = true; // every record came once, in its terminal's order
    double seconds = 0;      // connect to disconnect
    double connectSeconds = 0;
};

// termsim's records carry their sequence number (1, 2, ...) in bytes 0-3:
// a record seen twice or skipped breaks exactlyOnce.
FetchResult FetchTerminal(Link& link, const TcpTerminal& terminal);

} // namespace velk::fleetbench
