/*
 * Runs the card write sequences for parameter cards and for the purse sectors S4 and S5, each as a
 * chain of terminal commands on one session. Input and settings are checked before the first
 * command is sent. After that, each step returns its result as soon as that result is not VELK_OK.
 * The parameter-card key comes from the settings, the transport keys and card sector numbers come
 * from CardKeys, and the purse keys are derived from the card serial.
 */
#include "cards/purse_cards.h"

#include "cards/param_card.h"
#include "cards/purse_record.h"
#include "cards/session_keys.h"
#include "commands/card_commands.h"
#include "velk100.h"

namespace velk::cards {

namespace {

constexpr int32_t kKeyA = 0;
constexpr int32_t kKeyB = 1;
// These values index CardKeys::sectors and are not card sector numbers themselves; CardSector maps
// them.
constexpr int kS4 = 3, kS5 = 4;

int32_t WritePurse(CDatagram& s, int32_t address, const uint8_t* purseRecord, int index) {
    if (purseRecord == nullptr || !CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    const PurseRecord r = ReadPurseRecord(purseRecord);
    if (!DateTimeFits(r.purse.when)) return VELK_OUT_OF_RANGE;
    // The keys depend on the serial read from the purse record and on the sector index.
    const SectorKeys keys = SessionSectorKeys(s, r.serial, index);
    // The terminal address is cut to 16 bits so that it fits bytes 0-1 of block 2.
    const Sector data = BuildPurseSector(r.purse, static_cast<uint16_t>(address));
    return proto::WriteSectorData(s, address, CardSector(s, index), kKeyB, keys.b.data(),
                                  data.data());
}

} // namespace

int32_t WriteParamCard(CDatagram& s, int32_t address, const uint8_t* paramRecord) {
    if (paramRecord == nullptr || !HasParamCardKey(s)) return VELK_OUT_OF_RANGE;
    const uint8_t* key = ParamCardKey(s);
    const Trailer t = MakeTrailer(key, kIssuedAccess, key);
    // The trailer is written first while transport key A still opens the sector, so that the
    // following block writes can present the param key as key B.
    int32_t r = proto::WriteSectorKey(s, address, kParamSector, kKeyA, TransportKeyA(s), t.data());
    if (r != VELK_OK) return r;
    const Block first = EncodeParamFirstBlock(paramRecord);
    r = proto::WriteBlockData(s, address, kParamFirstBlock, kKeyB, key, first.data());
    if (r != VELK_OK) return r;
    const Block second = EncodeParamSecondBlock(paramRecord);
    return proto::WriteBlockData(s, address, kParamSecondBlock, kKeyB, key, second.data());
}

int32_t ClearWaterParamCard(CDatagram& s, int32_t address) {
    if (!HasParamCardKey(s)) return VELK_OUT_OF_RANGE;
    const uint8_t* key = ParamCardKey(s);
    const Block zeros{};
    // The blocks are zeroed before the trailer is reset, because once the trailer is reset the
    // param key no longer opens the sector.
    for (int block : {kParamFirstBlock, kParamSecondBlock})
        if (const int32_t r = proto::WriteBlockData(s, address, block, kKeyB, key, zeros.data());
            r != VELK_OK)
            return r;
    const Trailer t = MakeTrailer(TransportKeyA(s), kTransportAccess, TransportKeyB(s));
    return proto::WriteSectorKey(s, address, kParamSector, kKeyB, key, t.data());
}

int32_t WriteWaterBurse(CDatagram& s, int32_t address, const uint8_t* purseRecord) {
    return WritePurse(s, address, purseRecord, kS5);
}

int32_t WriteChargeBurse(CDatagram& s, int32_t address, const uint8_t* purseRecord) {
    return WritePurse(s, address, purseRecord, kS4);
}

} // namespace velk::cards
