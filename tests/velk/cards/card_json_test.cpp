// The card record and purse record as JSON: what velk card read prints reads
// back to the same bytes, and each field refuses what it cannot store.
#include "cards/card_json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velk::cli;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes SampleRecord() {
    Bytes r(kCardRecordSize);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint32_t number = 654321;
    for (size_t i = 0; i < 4; ++i)
        r[40 + i] = static_cast<uint8_t>(number >> (8 * i));
    const uint8_t charge[6] = {24, 2, 29, 23, 59, 58}; // a leap day
    const uint8_t water[6] = {0, 0, 0, 0, 0, 0};       // none
    std::copy(charge, charge + 6, r.begin() + 92);
    std::copy(water, water + 6, r.begin() + 110);
    return r;
}

// Parses text as one JSON object. A parse failure is recorded as a test failure, with the parser's
// message and the text, and the test goes on with o as ParseObject left it.
json::Object Parse(const std::string& text) {
    json::Object o;
    json::Error e;
    EXPECT_TRUE(json::ParseObject(text, o, e)) << e.Text() << "\n" << text;
    return o;
}

// The sample's JSON with one member's value replaced (or the member dropped
// for an empty value, or one added when it is not there).
std::string WithMember(const std::string& name, const std::string& value) {
    // Starts from the sample record's members in the order velk prints them, so only the one named
    // member differs from a valid record.
    JsonMembers members = CardRecordMembers(SampleRecord().data());
    bool found = false;
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first != name) continue;
        found = true;
        // An empty value drops the member, which is how a missing field is made. The loop breaks
        // right after, since erase invalidates it.
        if (value.empty())
            members.erase(it);
        else
            it->second = value;
        break;
    }
    // A name not in the record is appended, which is how an unknown field or a second name for the
    // same field is made.
    if (!found) members.emplace_back(name, value);
    return JsonObjectText(members, false);
}

// The sample printed in the multi-line layout must hold each field as expected, and must parse
// back to exactly the sample's bytes.
TEST(CardJson, PrintsEveryFieldAndReadsItBackToTheSameBytes) {
    const Bytes record = SampleRecord();
    const JsonMembers members = CardRecordMembers(record.data());
    // true asks for the multi-line layout, one member per line after two spaces, which the first
    // find string relies on.
    const std::string text = JsonObjectText(members, true);
    EXPECT_NE(text.find("\n  \"record_number\": 654321,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"charge_date\": \"2024-02-29 23:59:58\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"water_date\": \"0000-00-00 00:00:00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"s1_block0\": \"01080F161D242B323940474E555C63\""), std::string::npos)
        << text;
    // 80-83 hold 31 38 3F 46, little-endian.
    EXPECT_NE(text.find("\"charge_value\": 1178548273"), std::string::npos) << text;

    // Filled with 0xEE first, so that any byte CardRecordFromJson leaves unwritten shows up as a
    // mismatch with the record.
    Bytes back(kCardRecordSize, 0xEE);
    std::string error;
    ASSERT_TRUE(CardRecordFromJson(Parse(text), back.data(), error)) << error;
    EXPECT_EQ(back, record);
    // One line, as in the --json object, reads the same.
    Bytes again(kCardRecordSize, 0xEE);
    ASSERT_TRUE(CardRecordFromJson(Parse(JsonObjectText(members, false)), again.data(), error));
    EXPECT_EQ(again, record);
}

// Files written before the fields were named by their place still read: the
// old names (the record offset) give the same bytes; only the new are written.
TEST(CardJson, OldFieldNamesStillRead) {
    const Bytes record = SampleRecord();
    // Each new name paired with the name velk used before, which carries the field's offset in the
    // record: s1_block1 sits at offset 15 and s2_number1 at offset 68.
    const std::pair<const char*, const char*> kRenamed[] = {
        {"s1_block0", "data_0"},     {"s1_block1", "data_15"},    {"s1_number1", "number_28"},
        {"s1_number2", "number_32"}, {"s1_number3", "number_36"}, {"s2_block0", "data_44"},
        {"s2_block1", "data_53"},    {"s2_number1", "number_68"}, {"s2_number2", "number_72"},
        {"s2_number3", "number_76"},
    };
    JsonMembers members = CardRecordMembers(record.data());
    // Renames in place. Members not in the table, such as record_number, keep their names.
    for (auto& [name, value] : members)
        for (const auto& [now, old] : kRenamed)
            if (name == now) name = old;
    Bytes back(kCardRecordSize, 0xEE);
    std::string error;
    ASSERT_TRUE(CardRecordFromJson(Parse(JsonObjectText(members, false)), back.data(), error))
        << error;
    EXPECT_EQ(back, record);
    // Printing the restored bytes again must use only the new names.
    const std::string written = JsonObjectText(CardRecordMembers(back.data()), false);
    EXPECT_EQ(written.find("data_"), std::string::npos) << written;
    EXPECT_EQ(written.find("number_"), std::string::npos) << written;
}

TEST(CardJson, SignedPurseValues) {
    Bytes record = SampleRecord();
    // -2 as a 32-bit two's-complement value in little-endian order, placed at the water value's
    // offsets 98-101.
    const uint8_t minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    std::copy(minusTwo, minusTwo + 4, record.begin() + 98);
    const std::string text = JsonObjectText(CardRecordMembers(record.data()), false);
    // Compact text, so the value is followed directly by a comma.
    EXPECT_NE(text.find("\"water_value\":-2,"), std::string::npos) << text;
    Bytes back(kCardRecordSize);
    std::string error;
    ASSERT_TRUE(CardRecordFromJson(Parse(text), back.data(), error)) << error;
    EXPECT_EQ(back, record);
}

TEST(CardJson, RefusesAFieldItCannotStoreAndNamesIt) {
    struct Case {
        std::string name, value, error;
    };
    // Each case changes one member of the sample, so the error must come from that field. The
    // expected text is matched anywhere after "card record: ", so a short one such as the field's
    // name only checks that the field is named. Dates must be real calendar dates from 2000 to
    // 2063, written exactly as YYYY-MM-DD HH:MM:SS.
    const std::vector<Case> cases = {
        {"colour", "\"red\"", "unknown field \"colour\""},
        {"water_date", "", "missing field \"water_date\""},
        {"record_number", "1000000", "record_number (line 1) must be a whole number 0 to 999999"},
        {"record_number", "-1", "record_number"},
        {"record_number", "\"5\"", "record_number"},
        {"record_number", "5.0", "record_number"},
        {"s1_number1", "4294967296", "s1_number1 (line 1) must be a whole number 0 to 4294967295"},
        {"charge_word_a", "65536", "charge_word_a (line 1) must be a whole number 0 to 65535"},
        {"charge_value", "2147483648", "charge_value (line 1) must be a whole number -2147483648"},
        {"water_value", "-2147483649", "water_value"},
        {"s1_block0", "\"00\"", "s1_block0 (line 1) must be 15 bytes in hex (30 digits)"},
        {"s1_block1", "\"" + std::string(25, '0') + "Z\"", "s1_block1"},
        {"s2_block0", "true", "s2_block0"},
        // A field under its old name as well as its new one.
        {"data_53", "\"" + std::string(30, '0') + "\"", "\"s2_block1\" is given twice"},
        {"charge_date", "\"2064-01-01 00:00:00\"", "charge_date (line 1) must be \"YYYY-MM-DD"},
        {"charge_date", "\"1999-12-31 23:59:59\"", "charge_date"},
        {"charge_date", "\"2025-13-01 00:00:00\"", "charge_date"},
        {"charge_date", "\"2025-02-29 00:00:00\"", "charge_date"},
        {"charge_date", "\"2025-04-31 00:00:00\"", "charge_date"},
        {"charge_date", "\"2025-01-00 00:00:00\"", "charge_date"},
        {"charge_date", "\"2025-01-01 24:00:00\"", "charge_date"},
        {"charge_date", "\"2025-01-01 00:60:00\"", "charge_date"},
        {"charge_date", "\"2025-01-01 00:00:60\"", "charge_date"},
        {"charge_date", "\"2025-01-01T00:00:00\"", "charge_date"},
        {"charge_date", "\"2025-1-01 00:00:00\"", "charge_date"},
        {"water_date", "\"\"", "water_date"},
        {"water_date", "20250101", "water_date"},
    };
    for (const Case& c : cases) {
        const std::string text = WithMember(c.name, c.value);
        Bytes record(kCardRecordSize);
        std::string error;
        EXPECT_FALSE(CardRecordFromJson(Parse(text), record.data(), error)) << text;
        EXPECT_NE(error.find("card record: " + c.error), std::string::npos) << error;
    }
}

// The first and last dates the range takes, and a leap day, must each be stored and printed back
// unchanged.
TEST(CardJson, DatesAtTheEndsOfTheRangeAreTaken) {
    for (const std::string date :
         {"2000-01-01 00:00:00", "2063-12-31 23:59:59", "2028-02-29 12:00:00"}) {
        Bytes record(kCardRecordSize);
        std::string error;
        ASSERT_TRUE(CardRecordFromJson(Parse(WithMember("charge_date", "\"" + date + "\"")),
                                       record.data(), error))
            << date << ": " << error;
        // Compact text, hence no space after the colon in the find string.
        const std::string text = JsonObjectText(CardRecordMembers(record.data()), false);
        EXPECT_NE(text.find("\"charge_date\":\"" + date + "\""), std::string::npos) << text;
    }
}

TEST(CardJson, PurseRecordTakesTheSerialFromTheCard) {
    // Five fields. The serial number is not one of them.
    const std::string text = R"({"value": 1000, "word_a": 258, "word_b": 772, "field": 7,
                                 "date": "2025-12-31 23:59:58"})";
    Bytes record(kPurseRecordSize, 0xEE);
    std::string error;
    // The serial 0x4D3C2B1A comes from the argument and fills bytes 0-3 in little-endian order.
    ASSERT_TRUE(PurseRecordFromJson(Parse(text), 0x4D3C2B1A, record.data(), error)) << error;
    // 22 bytes: the serial as 1A 2B 3C 4D; value 1000 as E8 03 00 00; word_a 258 as 02 01; word_b
    // 772 as 04 03; field 7 in four bytes; then the date, with the year 2025 stored as 25.
    const Bytes want = {0x1A, 0x2B, 0x3C, 0x4D, 0xE8, 0x03, 0,  0,  0x02, 0x01, 0x04,
                        0x03, 7,    0,    0,    0,    25,   12, 31, 23,   59,   58};
    EXPECT_EQ(record, want);

    // Only value is given, and the error names word_a as missing.
    EXPECT_FALSE(PurseRecordFromJson(Parse(R"({"value": 1})"), 0, record.data(), error));
    EXPECT_NE(error.find("purse record: missing field \"word_a\""), std::string::npos) << error;
    // sn is refused as unknown even with every other field valid, since the serial comes from the
    // card.
    EXPECT_FALSE(PurseRecordFromJson(
        Parse(R"({"value":1,"word_a":0,"word_b":0,"field":0,"date":"0000-00-00 00:00:00","sn":1})"),
        0, record.data(), error));
    EXPECT_NE(error.find("purse record: unknown field \"sn\""), std::string::npos) << error;
}

} // namespace
