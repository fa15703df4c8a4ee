// Judging a received reply against the request it should answer. Pure: works
// on the reply bytes and their count as the exchange left them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::proto {

// Both judges first require the request's command byte (else 4) in a whole,
// intact frame: the count must be length + 6 (else 6) and the checksum must
// match (else 2). Nothing else of the frame (lead
// bytes, address) is looked at here. `capacity` bounds every byte read.

// Status reply: as above, then a status byte behind the command byte that is 0.
// Returns 0, 2, 4, 6 (length wrong or no status byte) or 9 (status not 0).
int32_t JudgeStatusReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command);

// Data reply: as above, then at least minData data bytes behind the command
// byte. Returns 0, 2, 4 or 6.
int32_t JudgeDataReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command,
                       uint32_t minData);

} // namespace velk::proto
