// Card issuing: a blank card becomes a card of the system (InitCard) and back
// (UnInitCard); its data sectors are zeroed (ClearCard), written with the
// card record (WriteCard) and read back with checks (ReadCard).
//
// Every step is one WriteSectorKey, WriteSectorData or ReadSectorData
// exchange. A sequence stops at the first step that fails and returns its
// result; the steps before it stay done (nothing is undone). A null pointer,
// a record that cannot be stored as it stands, or an installation setting that
// is malformed gives 7 before anything is sent.
//
// Keys per step (S1-S5 are the session's card sectors, in order):
//
//   InitCard    trailer  <- derived A | 08 77 8F 69 | derived B    presenting transport key A
//   UnInitCard  trailer  <- transport A | FF 07 80 69 | transport B presenting derived key B
//   ClearCard   48 zero bytes                                      presenting derived key B
//   WriteCard   S1, S2, S4, S5 data                                presenting derived key B
//   ReadCard    S1, S2, S4, S5 data                                presenting derived key A
#pragma once

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::cards {

int32_t InitCard(CDatagram& s, int32_t address, uint32_t serial);
int32_t UnInitCard(CDatagram& s, int32_t address, uint32_t serial);
int32_t ClearCard(CDatagram& s, int32_t address, uint32_t serial);
int32_t WriteCard(CDatagram& s, int32_t address, uint32_t serial, const uint8_t* record);
// Zeroes the 116 bytes, then fills them sector by sector; on a failure the
// record holds the sectors read so far and zeros behind them.
int32_t ReadCard(CDatagram& s, int32_t address, uint32_t serial, uint8_t* record);

// Session card settings; they send nothing.
int32_t SetCardSector(CDatagram& s, const uint8_t* sectors5);
int32_t SetCardRootKey(CDatagram& s, const uint8_t* transportKeys16, const uint8_t* rootKey16);

} // namespace velk::cards
