/*
 * Covers the text form of line settings, "baud,parity,data,stop", from parsing through to device
 * terms. ParseSettingsText fills LineFields and returns 1 only when all four fields are present
 * and the parity field is in its table. LeadingInt reads each number as the C library would, but
 * saturates at 32 bits. ToLineConfig turns field codes into the counts os::LineConfig uses, and
 * PortDevicePath maps COM names to /dev/ttyS paths. SettingsTextProblem explains which fields were
 * not taken and what the line runs with instead.
 */
#include "serial/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velk {
namespace {

// Saturation bounds that LeadingInt and the parsed fields clamp to.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

struct SettingsCase {
    const char* text;
    int32_t result;
    // Fields in the order baudRate, parity, dataBits, stopBits; dataBits holds the data-bit count
    // minus five, so the starting 1 stands for 6 bits.
    LineFields expected; // from the starting fields {1200, 2, 1, 2}
};

LineFields Start() {
    return LineFields{1200, 2, 1, 2};
}

class ParseSettingsTest : public testing::TestWithParam<SettingsCase> {};

// The return value reflects the parity field and the field count only: "abc,n,x,y" still returns 1
// with unreadable numbers, while a bad parity returns 0 yet still sets the other fields.
TEST_P(ParseSettingsTest, SetsFieldsAndReportsParity) {
    const SettingsCase& c = GetParam();
    LineFields f = Start();
    EXPECT_EQ(ParseSettingsText(c.text, f), c.result);
    EXPECT_EQ(f.baudRate, c.expected.baudRate);
    EXPECT_EQ(f.parity, c.expected.parity);
    EXPECT_EQ(f.dataBits, c.expected.dataBits);
    EXPECT_EQ(f.stopBits, c.expected.stopBits);
}

// Worked cases: "-9600,n,3,0" reads data 3 and stores 3 - 5 = -2, and "abc,n,x,y" reads 0 for
// data, so it stores -5. With saturation, 99999999999 clamps to INT32_MAX before the five comes
// off, giving kMax - 5, while a data field of -2147483648 stays at INT32_MIN instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSettingsTest,
    testing::Values(
        SettingsCase{"115200,n,8,0", 1, {115200, 0, 3, 0}},
        // Capital letters are not in the table: parity keeps its value.
        SettingsCase{"9600,N,8,0", 0, {9600, 2, 3, 0}},
        SettingsCase{"9600,2,7,2", 1, {9600, 2, 2, 2}},
        SettingsCase{"9600,e,8,1", 1, {9600, 2, 3, 1}},
        SettingsCase{"19200,o,8,0", 1, {19200, 1, 3, 0}},
        SettingsCase{"1200,m,5,0", 1, {1200, 3, 0, 0}},
        SettingsCase{"1200,s,6,0", 1, {1200, 4, 1, 0}},
        SettingsCase{"4800,0,8,0", 1, {4800, 0, 3, 0}},
        SettingsCase{"4800,1,8,0", 1, {4800, 1, 3, 0}},
        SettingsCase{"4800,3,8,0", 1, {4800, 3, 3, 0}},
        SettingsCase{"4800,4,8,0", 1, {4800, 4, 3, 0}},
        // Fewer than three commas: nothing changes.
        SettingsCase{"9600,n,8", 0, {1200, 2, 1, 2}}, SettingsCase{"9600", 0, {1200, 2, 1, 2}},
        SettingsCase{"", 0, {1200, 2, 1, 2}}, SettingsCase{nullptr, 0, {1200, 2, 1, 2}},
        // The parity field is compared whole.
        SettingsCase{"9600,no,8,0", 0, {9600, 2, 3, 0}},
        SettingsCase{"9600, n,8,0", 0, {9600, 2, 3, 0}},
        SettingsCase{"9600,,8,0", 0, {9600, 2, 3, 0}},
        SettingsCase{"9600,x,8,0", 0, {9600, 2, 3, 0}},
        // Leading integers as the C library reads them, without range checks.
        SettingsCase{"  +4800,o,\t7,2", 1, {4800, 1, 2, 2}},
        SettingsCase{"-9600,n,3,0", 1, {-9600, 0, -2, 0}},
        SettingsCase{"abc,n,x,y", 1, {0, 0, -5, 0}}, SettingsCase{",,,", 0, {0, 2, -5, 0}},
        SettingsCase{"9600baud,n,8bits,1.5", 1, {9600, 0, 3, 1}},
        // Everything after the third comma is the stop-bits field.
        SettingsCase{"9600,n,8,2,extra", 1, {9600, 0, 3, 2}},
        SettingsCase{"9600,n,8,", 1, {9600, 0, 3, 0}},
        // Values beyond 32 bits saturate instead of overflowing.
        SettingsCase{"99999999999,n,99999999999,99999999999", 1, {kMax, 0, kMax - 5, kMax}},
        SettingsCase{"-99999999999,n,-2147483648,-99999999999", 1, {kMin, 0, kMin, kMin}}));

struct IntCase {
    const char* text;
    int32_t value;
};

class LeadingIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(LeadingIntTest, ReadsLikeTheCLibrary) {
    // Leading whitespace and one sign are skipped, and digits are read up to the first non-digit.
    // No digits, a sign followed by a space, or null all give 0. Values beyond the 32-bit range
    // clamp to INT32_MAX or INT32_MIN, and leading zeros never overflow.
    EXPECT_EQ(LeadingInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, LeadingIntTest,
                         testing::Values(IntCase{"", 0}, IntCase{"-", 0}, IntCase{"+", 0},
                                         IntCase{"12abc", 12}, IntCase{" \n\v\f\r\t-0012", -12},
                                         IntCase{"- 5", 0}, IntCase{"2147483647", kMax},
                                         IntCase{"2147483648", kMax}, IntCase{"-2147483648", kMin},
                                         IntCase{"-2147483649", kMin},
                                         IntCase{"000000000000000000000007", 7},
                                         IntCase{nullptr, 0}));

struct LineCase {
    LineFields fields;
    os::LineConfig expected; // 0 or -1: the device keeps its value
};

class ToLineConfigTest : public testing::TestWithParam<LineCase> {};

// Data code c becomes c + 5 bits, stop code 0 becomes one bit and 1 or 2 become two bits, and
// parity 0-4 passes through. A baud of zero or below, or a data or stop code out of range, becomes
// 0, and a bad parity becomes -1.
TEST_P(ToLineConfigTest, MapsCodesToCounts) {
    const os::LineConfig c = ToLineConfig(GetParam().fields);
    EXPECT_EQ(c.baudRate, GetParam().expected.baudRate);
    EXPECT_EQ(c.dataBits, GetParam().expected.dataBits);
    EXPECT_EQ(c.parity, GetParam().expected.parity);
    EXPECT_EQ(c.stopBits, GetParam().expected.stopBits);
}

os::LineConfig Config(uint32_t baud, int dataBits, int parity, int stopBits) {
    os::LineConfig c;
    c.baudRate = baud;
    c.dataBits = dataBits;
    c.parity = parity;
    c.stopBits = stopBits;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Fields, ToLineConfigTest,
                         testing::Values(LineCase{{9600, 0, 3, 0}, Config(9600, 8, 0, 1)},
                                         LineCase{{115200, 2, 2, 1},
                                                  Config(115200, 7, 2, 2)}, // 1.5 stop bits: two
                                         LineCase{{1382400, 4, 0, 2}, Config(1382400, 5, 4, 2)},
                                         LineCase{{1200, 3, 1, 0}, Config(1200, 6, 3, 1)},
                                         LineCase{{0, 5, 4, 3}, Config(0, 0, -1, 0)},
                                         LineCase{{-9600, -1, -2, -1}, Config(0, 0, -1, 0)},
                                         LineCase{{kMax, kMax, kMax, kMax}, Config(kMax, 0, -1, 0)},
                                         LineCase{{kMin, kMin, kMin, kMin}, Config(0, 0, -1, 0)}));

struct PortCase {
    const char* name;
    const char* path; // "" when the name names no device
};

class PortDevicePathTest : public testing::TestWithParam<PortCase> {};

// COMn in any letter case maps to /dev/ttyS(n-1), and leading zeros are allowed. A path such as
// /dev/pts/3 or ./tty passes through unchanged. COM0, a trailing character, a sign, an oversized
// number and other names such as LPT1 or ttyUSB0 give "".
TEST_P(PortDevicePathTest, MapsNames) {
    EXPECT_EQ(PortDevicePath(GetParam().name), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortDevicePathTest,
    testing::Values(PortCase{"COM1", "/dev/ttyS0"}, PortCase{"com12", "/dev/ttyS11"},
                    PortCase{"Com3", "/dev/ttyS2"}, PortCase{"COM01", "/dev/ttyS0"},
                    PortCase{"/dev/pts/3", "/dev/pts/3"}, PortCase{"./tty", "./tty"},
                    PortCase{"COM0", ""}, PortCase{"COM", ""}, PortCase{"COM1x", ""},
                    PortCase{"COM-1", ""}, PortCase{"LPT1", ""}, PortCase{"ttyUSB0", ""},
                    PortCase{"", ""}, PortCase{"COM99999999999999999999999", ""}));

// Why a text was not used whole: each field missing or not taken is named,
// with what the line runs with instead; a text used whole gives "".
TEST(SettingsTextProblem, NamesEveryFieldNotTaken) {
    // A reason starts with the quoted text and joins one clause per failed field with semicolons.
    // A text with too few fields instead names what is absent, shows an example of the form and
    // says the port opens with the fields in force.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"115200,n,8,0", ""},
        {"9600,e,7,2", ""},
        {"  +4800,o,\t7,1", ""},
        {"115200", "settings \"115200\": no parity, data bits or stop code field (baud,parity,"
                   "data bits,stop code: 115200,n,8,0); none of it is used and the port opens "
                   "with 9600,n,8,0"},
        {"", "settings \"\": no parity, data bits or stop code field (baud,parity,data bits,stop "
             "code: 115200,n,8,0); none of it is used and the port opens with 9600,n,8,0"},
        {"fast", "settings \"fast\": no parity, data bits or stop code field (baud,parity,data "
                 "bits,stop code: 115200,n,8,0); none of it is used and the port opens with "
                 "9600,n,8,0"},
        {"9600,n,8", "settings \"9600,n,8\": no stop code field (baud,parity,data bits,stop code: "
                     "115200,n,8,0); none of it is used and the port opens with 9600,n,8,0"},
        {"0,n,8,0", "settings \"0,n,8,0\": baud \"0\" is not a rate: the line keeps the "
                    "device's rate"},
        {"fast,n,8,0", "settings \"fast,n,8,0\": baud \"fast\" is not a number: the line keeps "
                       "the device's rate"},
        {"9600,N,8,0", "settings \"9600,N,8,0\": parity \"N\" is not one of n o e m s 0-4 (case "
                       "matters): parity stays n"},
        {"9600,,3,5", "settings \"9600,,3,5\": parity \"\" is not one of n o e m s 0-4 (case "
                      "matters): parity stays n; data bits \"3\" is not 5-8: the line keeps the "
                      "device's data bits; stop code \"5\" is not 0, 1 or 2: the line keeps the "
                      "device's stop bits"},
        {"-9600,n,9,0", "settings \"-9600,n,9,0\": baud \"-9600\" is not a rate: the line keeps "
                        "the device's rate; data bits \"9\" is not 5-8: the line keeps the "
                        "device's data bits"},
        // A long text is cut in the reason, so that the field names still fit.
        {"9600,n,8,00000000000000000000000000009",
         "settings \"9600,n,8,000000000000000...\": stop code "
         "\"000000000000000000000000...\" is not 0, 1 or 2: the line keeps the device's stop "
         "bits"},
    };
    // ParseSettingsText runs first so SettingsTextProblem sees the fields parsing actually left,
    // which its "stays" and "opens with" clauses report.
    for (const auto& c : cases) {
        LineFields used; // 9600,n,8,1 stop code 0: the first settings
        ParseSettingsText(c.text, used);
        EXPECT_EQ(SettingsTextProblem(c.text, used), c.problem) << c.text;
    }
    // A null text gets its own short reason that names no fallback.
    EXPECT_EQ(SettingsTextProblem(nullptr, LineFields{}), "no settings text");
    // The fields in force are those the session kept, not the first ones.
    const LineFields kept{19200, 2, 2, 2};
    // kept is 19200 with even parity, data code 2 (7 bits) and stop code 2, which the reason
    // writes back as 19200,e,7,2.
    EXPECT_EQ(SettingsTextProblem("fast", kept),
              "settings \"fast\": no parity, data bits or stop code field (baud,parity,data "
              "bits,stop code: 115200,n,8,0); none of it is used and the port opens with "
              "19200,e,7,2");
}

} // namespace
} // namespace velk
