// Card commands: the card's serial number, single blocks, value blocks
// (purse operations), a sector's data blocks and its trailer. Each is one
// serial exchange with the terminal at `address`; the terminal does the card
// work. Results are the library's result codes; output buffers are written
// only on success. The value commands take amounts of 0 and up: a negative
// amount gives 7 and nothing is sent.
#pragma once

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::proto {

constexpr uint32_t kCardSnBytes = 6;
constexpr uint32_t kCardKeyBytes = 6;
constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kSectorDataBytes = 48;
constexpr uint32_t kTrailerBytes = 16;

int32_t ReadCardSN(CDatagram& s, int32_t address, uint8_t* sn6);
int32_t ReadBlockData(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                      const uint8_t* key6, uint8_t* data16);
int32_t WriteBlockData(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                       const uint8_t* key6, const uint8_t* data16);
int32_t AddCash(CDatagram& s, int32_t address, int32_t block, int32_t keyType, const uint8_t* key6,
                int32_t amount);
int32_t DecCash(CDatagram& s, int32_t address, int32_t block, int32_t keyType, const uint8_t* key6,
                int32_t amount);
int32_t InitBurse(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                  const uint8_t* key6, int32_t amount);
int32_t ReadSectorData(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                       const uint8_t* key6, uint8_t* data48);
int32_t WriteSectorData(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                        const uint8_t* key6, const uint8_t* data48);
int32_t WriteSectorKey(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                       const uint8_t* key6, const uint8_t* trailer16);

} // namespace velk::proto
