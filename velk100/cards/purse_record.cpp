/*
 * Unpacks the host's 22-byte purse buffer into a PurseRecord, reading little-endian fields at
 * fixed offsets and taking the date-time bytes as they stand.
 */
#include "cards/purse_record.h"

namespace velk::cards {

PurseRecord ReadPurseRecord(const uint8_t* record) {
    PurseRecord r;
    r.serial = ReadLe32(record);
    r.purse.purse = {ReadLe32(record + 4), ReadLe16(record + 8), ReadLe16(record + 10)};
    r.purse.field = ReadLe32(record + 12);
    const uint8_t* t = record + 16;
    r.purse.when = {t[0], t[1], t[2], t[3], t[4], t[5]};
    return r;
}

} // namespace velk::cards
