/*
 * Splits the 28-byte parameter record into two sealed blocks: bytes 0-14, then bytes 15-27
 * followed by zeros, each ending in its check byte.
 */
#include "cards/param_card.h"

#include <cstring>

namespace velk::cards {

Block EncodeParamFirstBlock(const uint8_t* record) {
    Block b{};
    std::memcpy(b.data(), record, 15);
    SealBlock(b.data());
    return b;
}

Block EncodeParamSecondBlock(const uint8_t* record) {
    Block b{};
    std::memcpy(b.data(), record + 15, 13);
    SealBlock(b.data());
    return b;
}

} // namespace velk::cards
