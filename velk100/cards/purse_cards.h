// Parameter cards and the purse sectors of issued cards.
//
//   WriteParamCard       sector 0 trailer <- param key | 08 77 8F 69 | param key
//                                             presenting transport key A,
//                        then blocks 1 and 2  presenting the param key as key B
//   ClearWaterParamCard  blocks 1 and 2 <- zeros, presenting the param key as key B,
//                        then trailer <- transport A | FF 07 80 69 | transport B
//                                             presenting the param key as key B
//   WriteWaterBurse      S5 <- purse sector   presenting the derived key B
//   WriteChargeBurse     S4 <- purse sector   presenting the derived key B
//
// Each stops at the first failing step and returns its result, leaving the
// steps before it done. A null pointer, a date-time that does not fit its
// bits, or a malformed installation setting gives 7 before anything is sent.
#pragma once

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::cards {

int32_t WriteParamCard(CDatagram& s, int32_t address, const uint8_t* paramRecord);
int32_t ClearWaterParamCard(CDatagram& s, int32_t address);
int32_t WriteWaterBurse(CDatagram& s, int32_t address, const uint8_t* purseRecord);
int32_t WriteChargeBurse(CDatagram& s, int32_t address, const uint8_t* purseRecord);

} // namespace velk::cards
