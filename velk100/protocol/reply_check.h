// Judging a received reply against the request it should answer. Pure: works
// on the reply bytes and their count as the exchange left them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::proto {

// Status reply: the command byte must echo the request's, the count must be
// length + 6, and the status byte behind the command byte must be 0.
// Returns 0, 4 (another command), 6 (length wrong or no status byte) or
// 9 (status not 0). `capacity` bounds every byte read.
int32_t JudgeStatusReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command);

// Data reply: as above for command byte and count, then at least minData
// data bytes behind the command byte. Returns 0, 4 or 6.
int32_t JudgeDataReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command,
                       uint32_t minData);

} // namespace velk::proto
