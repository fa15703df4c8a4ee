/*
 * Drives one terminal's fetch through any Link and measures it, timing the connect on its own and
 * then the whole exchange up to disconnect. Each batch's sequence numbers are compared with a
 * running expected value before the delete of exactly that batch's count is sent. A duplicated or
 * skipped record clears exactlyOnce, but the fetch goes on.
 */
#include "fetch.h"

#include "velk100.h"

namespace velk::fleetbench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kPerFetch = 20;
constexpr size_t kRecordBytes = 28;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Reads bytes 0-3 as a little-endian number: bytes 02 01 00 00 give 0x0102 = 258. The top byte is
// widened to uint32_t before its shift by 24.
uint32_t Sequence(const uint8_t* record) {
    return static_cast<uint32_t>(record[0] | (record[1] << 8) | (record[2] << 16) |
                                 (static_cast<uint32_t>(record[3]) << 24));
}

} // namespace

FetchResult FetchTerminal(Link& link, const TcpTerminal& terminal) {
    FetchResult r;
    const auto start = Clock::now();
    r.connected = link.Connect("127.0.0.1", terminal.port);
    r.connectSeconds = Seconds(Clock::now() - start);
    if (!r.connected) {
        r.seconds = r.connectSeconds;
        return r;
    }
    uint32_t next = 1; // the sequence number the next record must carry
    for (;;) {
        int32_t count = kPerFetch;
        uint8_t data[kPerFetch * kRecordBytes];
        const int32_t got = link.RecvRecord(terminal.address, &count, data, sizeof data);
        if (got == VELK_RECORD_OUTCOME) break; // none left
        // A success whose count is outside 1..20 is recorded as VELK_BAD_LENGTH, since the buffer
        // holds at most 20 records.
        if (got != VELK_OK || count <= 0 || count > kPerFetch) {
            r.failure = got != VELK_OK ? got : VELK_BAD_LENGTH;
            break;
        }
        // The batch is checked (a host would store it) before it is deleted.
        for (int32_t i = 0; i < count; ++i)
            if (Sequence(data + static_cast<size_t>(i) * kRecordBytes) != next++)
                r.exactlyOnce = false;
        const int32_t deleted = link.DeleteRecord(terminal.address, count);
        if (deleted != VELK_OK) {
            r.failure = deleted;
            break;
        }
        r.records += count;
    }
    // Disconnect runs on every path after a successful connect, including a failed command.
    link.Disconnect();
    r.seconds = Seconds(Clock::now() - start);
    return r;
}

} // namespace velk::fleetbench
