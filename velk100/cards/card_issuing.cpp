/*
 * Carries out card issuing for one session by chaining sector exchanges with the card terminal.
 * Each operation first checks that keys can be derived from the session's settings, so a bad
 * setting sends nothing. It then takes each sector's keys from SessionSectorKeys, using the card
 * serial and the sector index, and sends one WriteSectorKey, WriteSectorData or ReadSectorData
 * exchange per sector. A sequence returns the first result that is not VELK_OK. SetCardSector and
 * SetCardRootKey only change the session's stored card keys, which later calls read.
 */
#include "cards/card_issuing.h"

#include "cards/card_record.h"
#include "cards/session_keys.h"
#include "commands/card_commands.h"
#include "session/datagram.h"
#include "velk100.h"

#include <cstring>

namespace velk::cards {

namespace {

// The key selector passed to the proto calls: 0 presents key A and 1 presents key B.
constexpr int32_t kKeyA = 0;
constexpr int32_t kKeyB = 1;
// Indexes into the session's sector list for S1, S2, S4 and S5; index 2 (S3) is used only by the
// whole-card loops.
constexpr int kS1 = 0, kS2 = 1, kS4 = 3, kS5 = 4;

// Runs step(index, sector, keys) for S1-S5, stopping at the first failure.
template <class Step> int32_t EachSector(CDatagram& s, uint32_t serial, Step step) {
    // Each step receives the sector number for index i and that sector's derived keys, recomputed
    // for every index.
    for (int i = 0; i < kCardSectorCount; ++i) {
        const int32_t r = step(CardSector(s, i), SessionSectorKeys(s, serial, i));
        if (r != VELK_OK) return r;
    }
    return VELK_OK;
}

// Writing a data sector presents that sector's derived key B.
int32_t WriteData(CDatagram& s, int32_t address, uint32_t serial, int index, const Sector& data) {
    const SectorKeys keys = SessionSectorKeys(s, serial, index);
    return proto::WriteSectorData(s, address, CardSector(s, index), kKeyB, keys.b.data(),
                                  data.data());
}

// Reading a data sector presents derived key A, so reading and writing use different keys of the
// same pair.
int32_t ReadData(CDatagram& s, int32_t address, uint32_t serial, int index, Sector& out) {
    const SectorKeys keys = SessionSectorKeys(s, serial, index);
    return proto::ReadSectorData(s, address, CardSector(s, index), kKeyA, keys.a.data(),
                                 out.data());
}

} // namespace

// The blank card still has transport keys, so transport key A is presented. The new trailer puts
// this sector's derived A and B keys in place.
int32_t InitCard(CDatagram& s, int32_t address, uint32_t serial) {
    if (!CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    return EachSector(s, serial, [&](uint8_t sector, const SectorKeys& keys) {
        const Trailer t = MakeTrailer(keys.a.data(), kIssuedAccess, keys.b.data());
        return proto::WriteSectorKey(s, address, sector, kKeyA, TransportKeyA(s), t.data());
    });
}

int32_t UnInitCard(CDatagram& s, int32_t address, uint32_t serial) {
    if (!CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    // Built once outside the loop because every sector gets the same transport trailer; only the
    // presented key B differs per sector.
    const Trailer t = MakeTrailer(TransportKeyA(s), kTransportAccess, TransportKeyB(s));
    return EachSector(s, serial, [&](uint8_t sector, const SectorKeys& keys) {
        return proto::WriteSectorKey(s, address, sector, kKeyB, keys.b.data(), t.data());
    });
}

int32_t ClearCard(CDatagram& s, int32_t address, uint32_t serial) {
    if (!CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    // Value-initialised, so the Sector holds only zero bytes.
    const Sector zeros{};
    return EachSector(s, serial, [&](uint8_t sector, const SectorKeys& keys) {
        return proto::WriteSectorData(s, address, sector, kKeyB, keys.b.data(), zeros.data());
    });
}

int32_t WriteCard(CDatagram& s, int32_t address, uint32_t serial, const uint8_t* record) {
    if (record == nullptr || !CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    if (const int32_t r = CheckCardRecord(record); r != VELK_OK) return r;
    // The terminal number kept in the purse sectors is the low 16 bits of the address; for
    // example, address 70000 gives 4464.
    const auto terminal = static_cast<uint16_t>(address);
    // All four sectors are encoded before the first write, and a record failing CheckCardRecord
    // has already returned with nothing sent.
    const Sector sectors[] = {
        EncodeRecordS1(record),
        EncodeRecordS2(record),
        BuildPurseSector(RecordPurse(record, kChargePurseAt), terminal),
        BuildPurseSector(RecordPurse(record, kWaterPurseAt), terminal),
    };
    // Parallel to sectors: entry i is written to sector index indexes[i], and both arrays have 4
    // entries, matching the loop bound.
    const int indexes[] = {kS1, kS2, kS4, kS5};
    for (size_t i = 0; i < 4; ++i)
        if (const int32_t r = WriteData(s, address, serial, indexes[i], sectors[i]); r != VELK_OK)
            return r;
    return VELK_OK;
}

int32_t ReadCard(CDatagram& s, int32_t address, uint32_t serial, uint8_t* record) {
    if (record == nullptr || !CanDeriveKeys(s)) return VELK_OUT_OF_RANGE;
    std::memset(record, 0, kCardRecordBytes);
    Sector data{};
    // Each read or decode runs only while every step before it returned VELK_OK, so a failed
    // decode stops before the next sector is read.
    int32_t r = ReadData(s, address, serial, kS1, data);
    if (r == VELK_OK) r = DecodeRecordS1(data.data(), record);
    if (r == VELK_OK) r = ReadData(s, address, serial, kS2, data);
    if (r == VELK_OK) r = DecodeRecordS2(data.data(), record);
    if (r == VELK_OK) r = ReadData(s, address, serial, kS4, data);
    if (r == VELK_OK) r = DecodeRecordPurse(data.data(), record, kChargePurseAt);
    if (r == VELK_OK) r = ReadData(s, address, serial, kS5, data);
    if (r == VELK_OK) r = DecodeRecordPurse(data.data(), record, kWaterPurseAt);
    return r;
}

int32_t SetCardSector(CDatagram& s, const uint8_t* sectors5) {
    if (sectors5 == nullptr) return VELK_OUT_OF_RANGE;
    CardKeys& keys = CardKeysOf(s);
    // Only the null pointer is checked, so the caller must supply sizeof keys.sectors bytes.
    std::memcpy(keys.sectors, sectors5, sizeof keys.sectors);
    return VELK_OK;
}

int32_t SetCardRootKey(CDatagram& s, const uint8_t* transportKeys16, const uint8_t* rootKey16) {
    if (transportKeys16 == nullptr || rootKey16 == nullptr) return VELK_OUT_OF_RANGE;
    CardKeys& keys = CardKeysOf(s);
    std::memcpy(keys.transportKeys, transportKeys16, sizeof keys.transportKeys);
    std::memcpy(keys.rootKey, rootKey16, sizeof keys.rootKey);
    // The host's root key replaces the settings file's, usable or not.
    s.Settings().MarkUsable(Setting::RootKey);
    return VELK_OK;
}

} // namespace velk::cards
