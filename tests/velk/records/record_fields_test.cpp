// The fields velk serve shows of a 28-byte record: sequence, card, and the
// clock and kind only when the clock bytes are a sound BCD date and time.
#include "records/record_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace velk::cli;

namespace {

// One clock to try in bytes 8 to 14 of a record, with the date and time text the decoder should
// make of it.
struct ClockCase {
    const char* name;
    uint8_t clock[7];
    const char* time; // "" when the clock is not shown
};

class RecordClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RecordClock, ShownOnlyWhenSound) {
    const ClockCase& c = GetParam();
    // Bytes 0-3 are the sequence, low byte first, so 04 03 02 81 reads 0x81020304, shown as
    // 2164392708 below; bytes 4-7 are the card, kept in their order; all other bytes start at
    // zero.
    uint8_t r[kRecordBytes] = {0x04, 0x03, 0x02, 0x81, 0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(c.clock, c.clock + 7, r + 8);
    // Byte 15 is the kind, 5, which is shown only beside a sound clock.
    r[15] = 0x05;
    std::string clockHex;
    for (uint8_t b : c.clock) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        clockHex += two;
    }
    // The data is all 28 bytes in upper-case hex: the 16 set bytes make 32 digits, and the 12 zero
    // bytes make 24 zeros.
    const std::string hex = "04030281DEADBEEF" + clockHex + "05" + std::string(24, '0');

    const RecordFields f = DecodeRecord(r);
    EXPECT_EQ(f.sequence, 0x81020304u);
    EXPECT_EQ(f.card, "DEADBEEF");
    EXPECT_EQ(f.time, c.time);
    // With no time the kind is -1 and both texts leave time and kind out, though byte 15 still
    // reads 05 in the data.
    EXPECT_EQ(f.kind, *c.time ? 5 : -1);
    EXPECT_EQ(f.hex, hex);
    const std::string shown = *c.time ? ", time " + std::string(c.time) + ", kind 5" : "";
    EXPECT_EQ(RecordText(f), "sequence 2164392708, card DEADBEEF" + shown + ", data " + hex);
    const std::string json = *c.time ? ",\"time\":\"" + std::string(c.time) + "\",\"kind\":5" : "";
    EXPECT_EQ(RecordJson(f), "{\"sequence\":2164392708,\"card\":\"DEADBEEF\"" + json +
                                 ",\"data\":\"" + hex + "\"}");
}

// Each rejected clock breaks one field: a hex digit A in the day, month 13, hour 24, second 60, or
// all zeros. The name function turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Clocks, RecordClock,
    ::testing::Values(
        ClockCase{"Sound", {0x20, 0x24, 0x06, 0x11, 0x08, 0x15, 0x59}, "2024-06-11 08:15:59"},
        ClockCase{"Empty", {0, 0, 0, 0, 0, 0, 0}, ""},
        ClockCase{"HexDigit", {0x20, 0x24, 0x06, 0x1A, 0x08, 0x15, 0x00}, ""},
        ClockCase{"Month13", {0x20, 0x24, 0x13, 0x01, 0x08, 0x15, 0x00}, ""},
        ClockCase{"Hour24", {0x20, 0x24, 0x12, 0x31, 0x24, 0x00, 0x00}, ""},
        ClockCase{"Second60", {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x60}, ""}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// The worked example under the record's byte diagram, in the header and in
// docs/network.md alike: its bytes decode to what its caption says.
std::string Text(const char* path) {
    // A file that cannot be read gives an empty string, so the caption search below fails and
    // names the path.
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(RecordLayout, TheDrawnExampleDecodesToItsCaption) {
    const char* const kCaption = "Record 7 of card 1A 2B 3C 4D, swiped 2025-03-09 14:05:30:";
    for (const char* path : {VELK_HEADER_PATH, VELK_NETWORK_DOC_PATH}) {
        const std::string text = Text(path);
        const size_t at = text.find(kCaption);
        ASSERT_NE(at, std::string::npos) << path;
        const size_t begin = text.find('\n', at) + 1;
        std::istringstream line(text.substr(begin, text.find('\n', begin) - begin));
        uint8_t r[kRecordBytes] = {};
        std::string word;
        size_t n = 0;
        // Bytes are read until "..." marks the bytes not drawn; only two-character words starting
        // with a hex digit count, so other words on the line are skipped.
        while (line >> word && word != "..." && n < kRecordBytes)
            if (word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])))
                r[n++] = static_cast<uint8_t>(std::stoul(word, nullptr, 16));
        EXPECT_EQ(n, 17u) << path << ": the 16 bytes drawn and the first zero behind them";
        // r was zeroed, so the bytes past the drawn ones give the 24 trailing zeros; 07 00 00 00
        // gives sequence 7, and byte 15 gives kind 1.
        EXPECT_EQ(RecordText(DecodeRecord(r)),
                  "sequence 7, card 1A2B3C4D, time 2025-03-09 14:05:30, kind 1, data "
                  "070000001A2B3C4D2025030914053001" +
                      std::string(24, '0'))
            << path;
    }
}

} // namespace
