/*
 * Builds the terminal's card commands. A keyed request carries a block or sector number, a key
 * selector and the 6-byte card key, followed by the command's own bytes. Each goes out as one
 * serial exchange: through RunStatusCommand for writes and value changes, and through
 * RunDataCommand for reads. A null key or buffer, or a negative amount, returns VELK_OUT_OF_RANGE
 * before anything is sent. Reads pass their output buffer to RunDataCommand, which fills it only
 * when the reply is judged good.
 */
#include "commands/card_commands.h"

#include "commands/command.h"
#include "frames/byte_order.h"
#include "frames/commands.h"
#include "velk100.h"

#include <cstring>

namespace velk::proto {

namespace {

// Payload of every keyed card request: block or sector, key selector, key,
// then the command's own bytes. Sized for the largest (sector data).
struct KeyedPayload {
    // The target byte, selector byte and key make 8 bytes, followed by room for up to 48 appended
    // bytes.
    static constexpr size_t kHead = 2 + kCardKeyBytes;
    uint8_t bytes[kHead + kSectorDataBytes] = {};
    size_t size = 0;

    KeyedPayload(int32_t target, int32_t keyType, const uint8_t* key6) {
        // Only the low byte of the target and of the selector is sent, so block 260 goes out as 4.
        bytes[0] = static_cast<uint8_t>(target & 0xFF);
        bytes[1] = static_cast<uint8_t>(keyType & 0xFF);
        std::memcpy(bytes + 2, key6, kCardKeyBytes);
        size = kHead;
    }
    // There is no space check here: each caller appends at most kSectorDataBytes, which is exactly
    // the room left behind kHead.
    void Append(const uint8_t* data, size_t n) {
        std::memcpy(bytes + size, data, n);
        size += n;
    }
};

int32_t ValueCommand(CDatagram& s, uint8_t command, int32_t address, int32_t block, int32_t keyType,
                     const uint8_t* key6, int32_t amount) {
    // A negative amount would turn an add into a subtraction (and a purse's
    // starting value negative): the sign is the command's, never the amount's.
    if (key6 == nullptr || amount < 0) return VELK_OUT_OF_RANGE;
    KeyedPayload p(block, keyType, key6);
    // amount is non-negative at this point, so the unsigned cast keeps its value.
    const auto v = static_cast<uint32_t>(amount);
    uint8_t le[4];
    // The amount follows the key as the four bytes written by WriteLe32.
    bytes::WriteLe32(le, v);
    p.Append(le, sizeof le);
    return RunStatusCommand(s, Transport::Serial, static_cast<uint32_t>(address), command, p.bytes,
                            p.size);
}

int32_t KeyedRead(CDatagram& s, uint8_t command, int32_t address, int32_t target, int32_t keyType,
                  const uint8_t* key6, uint8_t* out, size_t outSize) {
    // The check comes before the payload is built, so a null key is never copied.
    if (key6 == nullptr || out == nullptr) return VELK_OUT_OF_RANGE;
    KeyedPayload p(target, keyType, key6);
    return RunDataCommand(s, Transport::Serial, static_cast<uint32_t>(address), command, p.bytes,
                          p.size, out, outSize);
}

int32_t KeyedWrite(CDatagram& s, uint8_t command, int32_t address, int32_t target, int32_t keyType,
                   const uint8_t* key6, const uint8_t* data, size_t dataSize) {
    if (key6 == nullptr || data == nullptr) return VELK_OUT_OF_RANGE;
    KeyedPayload p(target, keyType, key6);
    p.Append(data, dataSize);
    return RunStatusCommand(s, Transport::Serial, static_cast<uint32_t>(address), command, p.bytes,
                            p.size);
}

} // namespace

// The serial number request carries no payload, and the reply must hold kCardSnBytes data bytes.
int32_t ReadCardSN(CDatagram& s, int32_t address, uint8_t* sn6) {
    if (sn6 == nullptr) return VELK_OUT_OF_RANGE;
    return RunDataCommand(s, Transport::Serial, static_cast<uint32_t>(address), kCmdReadCardSN,
                          nullptr, 0, sn6, kCardSnBytes);
}

int32_t ReadBlockData(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                      const uint8_t* key6, uint8_t* data16) {
    return KeyedRead(s, kCmdReadBlockData, address, block, keyType, key6, data16, kBlockBytes);
}

int32_t WriteBlockData(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                       const uint8_t* key6, const uint8_t* data16) {
    return KeyedWrite(s, kCmdWriteBlockData, address, block, keyType, key6, data16, kBlockBytes);
}

int32_t AddCash(CDatagram& s, int32_t address, int32_t block, int32_t keyType, const uint8_t* key6,
                int32_t amount) {
    return ValueCommand(s, kCmdAddCash, address, block, keyType, key6, amount);
}

int32_t DecCash(CDatagram& s, int32_t address, int32_t block, int32_t keyType, const uint8_t* key6,
                int32_t amount) {
    return ValueCommand(s, kCmdDecCash, address, block, keyType, key6, amount);
}

int32_t InitBurse(CDatagram& s, int32_t address, int32_t block, int32_t keyType,
                  const uint8_t* key6, int32_t amount) {
    return ValueCommand(s, kCmdInitBurse, address, block, keyType, key6, amount);
}

int32_t ReadSectorData(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                       const uint8_t* key6, uint8_t* data48) {
    return KeyedRead(s, kCmdReadSectorData, address, sector, keyType, key6, data48,
                     kSectorDataBytes);
}

int32_t WriteSectorData(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                        const uint8_t* key6, const uint8_t* data48) {
    return KeyedWrite(s, kCmdWriteSectorData, address, sector, keyType, key6, data48,
                      kSectorDataBytes);
}

// The trailer goes out as 16 bytes after the key, the same payload shape as a block write.
int32_t WriteSectorKey(CDatagram& s, int32_t address, int32_t sector, int32_t keyType,
                       const uint8_t* key6, const uint8_t* trailer16) {
    return KeyedWrite(s, kCmdWriteSectorKey, address, sector, keyType, key6, trailer16,
                      kTrailerBytes);
}

} // namespace velk::proto
