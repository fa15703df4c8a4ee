// The system's card record (116 bytes, WriteCard/ReadCard) and the purse
// record (22 bytes, WriteChargeBurse/WriteWaterBurse) as JSON objects with one
// member per field, and back. Layouts: docs/cards.md and card_record.h,
// purse_record.h of the library. Pure: no I/O.
//
// Card record members (record byte offsets in brackets; numbers little-endian),
// named by their place on the card; the names velk wrote before (data_0,
// number_28, ...: the offset) are still read, never written:
//   s1_block0      [0-14]   15 bytes, hex (S1 block 0)            was data_0
//   s1_block1      [15-27]  13 bytes, hex (S1 block 1)            was data_15
//   s1_number1, s1_number2, s1_number3  [28-39]  unsigned 32-bit (S1 block 2)
//                                                  were number_28, number_32, number_36
//   record_number  [40-43]  0-999999 (stored as six BCD digits)
//   s2_block0      [44-52]  9 bytes, hex (S2 block 0)             was data_44
//   s2_block1      [53-67]  15 bytes, hex (S2 block 1)            was data_53
//   s2_number1, s2_number2, s2_number3  [68-79]  unsigned 32-bit (S2 block 2)
//                                                  were number_68, number_72, number_76
//   charge_value   [80-83]  signed 32-bit, the charge purse (S4)
//   charge_word_a, charge_word_b  [84-87]  0-65535 (read from the card; WriteCard stores 0)
//   charge_field   [88-91]  unsigned 32-bit
//   charge_date    [92-97]  "YYYY-MM-DD HH:MM:SS", years 2000-2063, or
//                           "0000-00-00 00:00:00" for none (six zero bytes)
//   water_value, water_word_a, water_word_b, water_field, water_date [98-115]
//                           the same for the water purse (S5)
// Purse record members: value, word_a, word_b, field, date as above; the card
// serial number (bytes 0-3) comes from the card, not from the document.
#pragma once

#include "core/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velk::cli {

constexpr size_t kCardRecordSize = 116;
constexpr size_t kPurseRecordSize = 22;

// Name and JSON value text of each member, in the order above.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
JsonMembers CardRecordMembers(const uint8_t* record);

// One line per card record member for `velk card --help`: its name, byte
// length, what it holds and its place on the card.
std::string CardRecordFieldsHelp();

// The members as one JSON object: on one line, or one member per line.
std::string JsonObjectText(const JsonMembers& members, bool multiline);

// Fills the record from the object; every member must be there, once (under
// its name or its old name), with a value in range. False with an error naming the member otherwise
// (record then undefined).
bool CardRecordFromJson(const json::Object& object, uint8_t* record, std::string& error);
bool PurseRecordFromJson(const json::Object& object, uint32_t serial, uint8_t* record,
                         std::string& error);

} // namespace velk::cli
