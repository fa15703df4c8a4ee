/*
 * Maps the 116-byte card record to and from the 48-byte data areas of sectors S1 and S2, and to
 * and from the purse sectors S4 and S5. Tables of Place runs drive a generic Encode and Decode
 * that copy record bytes to sector offsets. S1 also stores the record number as BCD, and every
 * encoded sector gets a check byte on each of its three blocks. Decoding verifies all three check
 * bytes before it touches the record, while purse decoding leaves its checks to ReadPurseSector.
 */
#include "cards/card_record.h"

#include "velk100.h"

#include <cstring>

namespace velk::cards {

namespace {

// One run of record bytes and the card place it occupies within a sector.
struct Place {
    size_t record;
    size_t sector; // offset in the sector's 48 data bytes
    size_t size;
};

// The run sizes 15+13+12 cover record bytes 0-39 and leave byte 15 of each block for its check
// byte; bytes 13-14 of block 1 stay zero.
constexpr Place kS1[] = {{0, 0, 15}, {15, 16, 13}, {28, 32, 12}};
// S2 data starts at sector byte 6, so bytes 0-5 of block 0 and bytes 12-14 of block 2 stay zero,
// while 9+15+12 covers record bytes 44-79.
constexpr Place kS2[] = {{44, 6, 9}, {53, 16, 15}, {68, 32, 12}};
constexpr size_t kBcdAt = 32 + 12; // S1 block 2 bytes 12-14

// Record purse offsets, relative to kChargePurseAt / kWaterPurseAt.
constexpr size_t kPValue = 0, kPWordA = 4, kPWordB = 6, kPField = 8, kPWhen = 12;

DateTime RecordDateTime(const uint8_t* p) {
    // Reads the six date-time bytes of a record purse in Y M D h m s order, one byte each.
    return {p[0], p[1], p[2], p[3], p[4], p[5]};
}

template <size_t N> Sector Encode(const uint8_t* record, const Place (&places)[N]) {
    Sector s{};
    for (const Place& p : places)
        std::memcpy(s.data() + p.sector, record + p.record, p.size);
    return s;
}

void SealAll(Sector& s) {
    // Sealing runs only after all data is placed, so each check byte covers the block's final
    // bytes 0-14.
    for (size_t b = 0; b < 3; ++b)
        SealBlock(s.data() + b * kBlockBytes);
}

bool AllSealed(const uint8_t* sector48) {
    for (size_t b = 0; b < 3; ++b)
        if (!HasCheckByte(sector48 + b * kBlockBytes)) return false;
    return true;
}

template <size_t N>
void Decode(const uint8_t* sector48, uint8_t* record, const Place (&places)[N]) {
    for (const Place& p : places)
        std::memcpy(record + p.record, sector48 + p.sector, p.size);
}

} // namespace

int32_t CheckCardRecord(const uint8_t* record) {
    // Compares the raw 32-bit little-endian value: 999999 passes, while 1000000 is rejected
    // because its seventh digit could not be stored.
    if (ReadLe32(record + kRecordNumberAt) > kMaxRecordNumber) return VELK_OUT_OF_RANGE;
    for (size_t at : {kChargePurseAt, kWaterPurseAt})
        if (!DateTimeFits(RecordDateTime(record + at + kPWhen))) return VELK_OUT_OF_RANGE;
    return VELK_OK;
}

Sector EncodeRecordS1(const uint8_t* record) {
    Sector s = Encode(record, kS1);
    // The BCD digits go in after Encode, at bytes 12-14 of block 2, which no Place run covers.
    const auto bcd = EncodeRecordNumber(ReadLe32(record + kRecordNumberAt));
    std::memcpy(s.data() + kBcdAt, bcd.data(), bcd.size());
    SealAll(s);
    return s;
}

Sector EncodeRecordS2(const uint8_t* record) {
    Sector s = Encode(record, kS2);
    SealAll(s);
    return s;
}

PurseSector RecordPurse(const uint8_t* record, size_t at) {
    // Words A and B keep PurseBlock's default of 0, because the record bytes at +4 and +6 are not
    // read.
    PurseSector p;
    p.purse.value = ReadLe32(record + at + kPValue);
    p.field = ReadLe32(record + at + kPField);
    p.when = RecordDateTime(record + at + kPWhen);
    return p;
}

int32_t DecodeRecordS1(const uint8_t* sector48, uint8_t* record) {
    // All three blocks are checked before Decode runs, so a failure leaves the record unwritten.
    if (!AllSealed(sector48)) return VELK_BAD_CHECKSUM;
    Decode(sector48, record, kS1);
    // The record number is rebuilt from BCD as a full 32-bit little-endian value instead of being
    // copied byte for byte.
    WriteLe32(record + kRecordNumberAt, DecodeRecordNumber(sector48 + kBcdAt));
    return VELK_OK;
}

int32_t DecodeRecordS2(const uint8_t* sector48, uint8_t* record) {
    if (!AllSealed(sector48)) return VELK_BAD_CHECKSUM;
    Decode(sector48, record, kS2);
    return VELK_OK;
}

int32_t DecodeRecordPurse(const uint8_t* sector48, uint8_t* record, size_t at) {
    PurseSector p;
    // ReadPurseSector checks the purse form and the check byte of block 2, and on failure nothing
    // is written to the record.
    const int32_t r = ReadPurseSector(sector48, p);
    if (r != VELK_OK) return r;
    uint8_t* out = record + at;
    WriteLe32(out + kPValue, p.purse.value);
    WriteLe16(out + kPWordA, p.purse.wordA);
    WriteLe16(out + kPWordB, p.purse.wordB);
    WriteLe32(out + kPField, p.field);
    // Writes the date-time back one byte per field in record order, the same layout RecordDateTime
    // reads.
    const uint8_t when[6] = {p.when.year, p.when.month,  p.when.day,
                             p.when.hour, p.when.minute, p.when.second};
    std::memcpy(out + kPWhen, when, sizeof when);
    return VELK_OK;
}

} // namespace velk::cards
