/*
 * Checks ApplyLineConfig, which rewrites a termios structure from a LineConfig without touching a
 * device. Each case starts from CookedLine, a terminal with canonical input, echo, flow control
 * and input translation all on. This lets the test see every flag the function clears, along with
 * the frame bits, the speed and the arbitrary-rate flag it reports.
 */
#include "os/linux/serial_termios.h"

#include <gtest/gtest.h>

#include <string>

namespace velk::os {
namespace {

// The character-frame bits are size, parity enable, odd, mark/space and two stop bits; each case
// states exactly which of them must end up set.
constexpr tcflag_t kLineMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// A cooked terminal at 4800 baud, 8 data bits, no parity, one stop bit.
termios CookedLine() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | BRKINT | INPCK | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = CS8 | CRTSCTS | HUPCL;
    cfsetspeed(&t, B4800);
    return t;
}

LineConfig Line(uint32_t baud, int dataBits, int parity, int stopBits) {
    LineConfig c;
    c.baudRate = baud;
    c.dataBits = dataBits;
    c.parity = parity;
    c.stopBits = stopBits;
    return c;
}

struct TermiosCase {
    const char* name;
    LineConfig config;
    bool tookAll;
    tcflag_t cflag; // expected bits under kLineMask
    speed_t speed;
    bool arbitrary;
};

class ApplyLineConfigTest : public testing::TestWithParam<TermiosCase> {};

TEST_P(ApplyLineConfigTest, BuildsTheLine) {
    const TermiosCase& c = GetParam();
    termios t = CookedLine();
    // Seeding the out-parameter with the opposite of the expected value proves ApplyLineConfig
    // writes it in every case, not only when it becomes true.
    bool arbitrary = !c.arbitrary;
    EXPECT_EQ(ApplyLineConfig(t, c.config, arbitrary), c.tookAll);
    EXPECT_EQ(arbitrary, c.arbitrary);
    EXPECT_EQ(t.c_cflag & kLineMask, c.cflag);
    // Both directions are compared because input and output speed must change together; a rate
    // without a constant leaves both at the 4800 from CookedLine.
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    // Raw, receiver on, no flow control, modem lines ignored.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL)); // untouched
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | BRKINT | INPCK | ISTRIP), 0u);
    EXPECT_EQ(t.c_iflag & IGNBRK, static_cast<tcflag_t>(IGNBRK));
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // VMIN 1 with VTIME 0 makes a read block until at least one byte is there, with no inter-byte
    // timer.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// Parity codes run 0 none, 1 odd, 2 even, 3 mark and 4 space. A false result only marks that some
// field was out of range; the remaining fields still apply.
INSTANTIATE_TEST_SUITE_P(
    Lines, ApplyLineConfigTest,
    testing::Values(
        TermiosCase{"N81", Line(115200, 8, 0, 1), true, CS8, B115200, false},
        TermiosCase{"O71", Line(9600, 7, 1, 1), true, CS7 | PARENB | PARODD, B9600, false},
        TermiosCase{"E62", Line(1200, 6, 2, 2), true, CS6 | PARENB | CSTOPB, B1200, false},
        TermiosCase{"M51", Line(2400, 5, 3, 1), true, CS5 | PARENB | PARODD | CMSPAR, B2400, false},
        TermiosCase{"S82", Line(19200, 8, 4, 2), true, CS8 | PARENB | CMSPAR | CSTOPB, B19200,
                    false},
        TermiosCase{"Rate230400", Line(230400, 8, 0, 1), true, CS8, B230400, false},
        TermiosCase{"Rate460800", Line(460800, 8, 0, 1), true, CS8, B460800, false},
        TermiosCase{"Rate921600", Line(921600, 8, 0, 1), true, CS8, B921600, false},
        // No constant: the speed stays and the caller sets the rate itself.
        TermiosCase{"Rate1382400", Line(1382400, 8, 0, 1), true, CS8, B4800, true},
        TermiosCase{"Rate0Keeps", Line(0, 8, 0, 1), true, CS8, B4800, false},
        // Out of range: that field keeps its value, the others apply.
        TermiosCase{"DataBits3", Line(9600, 3, 2, 1), false, CS8 | PARENB, B9600, false},
        TermiosCase{"DataBits9", Line(9600, 9, 0, 2), false, CS8 | CSTOPB, B9600, false},
        TermiosCase{"Parity5", Line(9600, 7, 5, 1), false, CS7, B9600, false},
        TermiosCase{"ParityMinus1", Line(9600, 7, -1, 1), false, CS7, B9600, false},
        TermiosCase{"StopBits0", Line(9600, 7, 2, 0), false, CS7 | PARENB, B9600, false}),
    [](const testing::TestParamInfo<TermiosCase>& info) { return std::string(info.param.name); });

// Flow control is off in every case above; here it is turned on, and the XON/XOFF characters must
// land in VSTART and VSTOP.
TEST(ApplyLineConfig, FlowControlFollowsTheConfig) {
    termios t = CookedLine();
    LineConfig c;
    c.rtsCtsFlow = true;
    c.xonXoffOut = true;
    c.xonXoffIn = true;
    c.xonChar = 0x01;
    c.xoffChar = 0x02;
    bool arbitrary = false;
    EXPECT_TRUE(ApplyLineConfig(t, c, arbitrary));
    EXPECT_EQ(t.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 0x01);
    EXPECT_EQ(t.c_cc[VSTOP], 0x02);
}

} // namespace
} // namespace velk::os
