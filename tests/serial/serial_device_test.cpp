/*
 * Exercises os::SerialDevice against a pseudo-terminal from test::Pty and against paths that are
 * not terminals. It checks which paths open and which OpenError each reports, and that opening
 * stays exclusive until Close. It also covers byte transfer both ways, the lack of line counters
 * on a pseudo-terminal, and how Configure's LineConfig shows up in the termios flags and rate read
 * back from the descriptor. Each test builds its own Pty, so no state is shared between tests.
 */
#include "os/serial_device.h"
#include "pty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace velk::os {
namespace {

// A regular file and a directory that are not terminals.
class NotTerminals : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the array must be writable and the chosen path
        // is read back from it.
        char dir[] = "/tmp/velk_serial_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        file_ = dir_ + "/plain";
        // The plain file is created empty and closed at once; Open only needs it to exist as a
        // non-terminal.
        int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void TearDown() override {
        ::unlink(file_.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string dir_;
    std::string file_;
};

TEST_F(NotTerminals, OnlyTerminalDevicesOpen) {
    struct Case {
        std::string path;
        SerialDevice::OpenError error;
    };
    // A path that exists but is not a terminal gives NotTerminal whatever its kind, a missing path
    // gives NotFound, and the empty path gives the generic Failed.
    const Case cases[] = {
        {"/dev/null", SerialDevice::OpenError::NotTerminal}, // a character device, not a terminal
        {file_, SerialDevice::OpenError::NotTerminal},
        {dir_, SerialDevice::OpenError::NotTerminal},
        {dir_ + "/missing", SerialDevice::OpenError::NotFound},
        {"/dev/ttyS-none", SerialDevice::OpenError::NotFound},
        {"", SerialDevice::OpenError::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SerialDevice dev;
        SerialDevice::OpenError error = SerialDevice::OpenError::None;
        EXPECT_FALSE(dev.Open(c.path, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(dev.IsOpen());
    }
}

TEST(SerialDevice, OpenIsExclusiveUntilClosed) {
    test::Pty pty;
    SerialDevice first;
    ASSERT_TRUE(first.Open(pty.DevicePath()));
    EXPECT_FALSE(first.Open(pty.DevicePath())); // already open

    SerialDevice second;
    SerialDevice::OpenError error = SerialDevice::OpenError::None;
    // A second object on the same path is refused with Busy while the first one holds it open.
    EXPECT_FALSE(second.Open(pty.DevicePath(), &error));
    EXPECT_EQ(error, SerialDevice::OpenError::Busy);

    EXPECT_TRUE(first.Close());
    // Close reports whether anything was open, so a second Close returns false.
    EXPECT_FALSE(first.Close());
    EXPECT_TRUE(second.Open(pty.DevicePath()));
}

TEST(SerialDevice, TransfersBytesBothWays) {
    test::Pty pty;
    SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.DevicePath()));
    ASSERT_TRUE(dev.Configure(LineConfig{}));

    // The bytes include NUL, newline, carriage return, the XON/XOFF codes and 0xFF, which a cooked
    // terminal would translate or swallow; getting them back unchanged shows the default
    // LineConfig leaves the line raw.
    const uint8_t out[] = {0x00, 0xA5, 0x0A, 0x0D, 0x11, 0x13, 0xFF};
    ASSERT_EQ(dev.Write(out, sizeof out), static_cast<ssize_t>(sizeof out));
    EXPECT_EQ(pty.Read(sizeof out, 2000), std::vector<uint8_t>(out, out + sizeof out));

    pty.Write({0x03, 0x0D, 0x0A, 0x7F, 0x00});
    std::vector<uint8_t> in;
    // A read may return nothing yet, so the loop polls up to 200 times with 10 ms sleeps, about
    // two seconds, until all five bytes have arrived.
    for (int i = 0; i < 200 && in.size() < 5; ++i) {
        uint8_t buf[16];
        const ssize_t n = dev.Read(buf, sizeof buf);
        if (n > 0)
            in.insert(in.end(), buf, buf + n);
        else
            usleep(10000);
    }
    EXPECT_EQ(in, (std::vector<uint8_t>{0x03, 0x0D, 0x0A, 0x7F, 0x00}));
}

TEST(SerialDevice, PseudoTerminalKeepsNoLineCounters) {
    test::Pty pty;
    SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.DevicePath()));
    LineCounters counters;
    EXPECT_FALSE(dev.ReadLineCounters(counters));
}

// A pseudo-terminal keeps the speed, the stop bits and the parity kind, but
// always reports 8 data bits without parity; the full mapping is checked on the
// termios structure itself.
struct ConfigCase {
    const char* name;
    LineConfig config;
    tcflag_t cflag; // expected bits under CSTOPB | PARODD | CMSPAR
    uint32_t baud;
};

class ConfigureTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigureTest, DeviceTakesTheLine) {
    const ConfigCase& c = GetParam();
    test::Pty pty;
    SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.DevicePath()));
    // Configuring a known base first lets the Rate0Keeps case check that a zero rate leaves 4800
    // in place.
    LineConfig base; // 4800, 8 data bits, no parity, one stop bit
    base.baudRate = 4800;
    ASSERT_TRUE(dev.Configure(base));

    EXPECT_TRUE(dev.Configure(c.config));
    termios t{};
    ASSERT_EQ(tcgetattr(dev.fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR), c.cflag);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    uint32_t baud = 0;
    ASSERT_TRUE(GetBaud(dev.fd(), baud));
    EXPECT_EQ(baud, c.baud);
}

LineConfig Line(uint32_t baud, int parity, int stopBits) {
    LineConfig c;
    c.baudRate = baud;
    c.parity = parity;
    c.stopBits = stopBits;
    return c;
}

// Parity codes follow the mapping checked in the termios tests: 3 is mark (PARODD with CMSPAR), 1
// is odd and 4 is space.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigureTest,
    testing::Values(ConfigCase{"Mark2_115200", Line(115200, 3, 2), CSTOPB | PARODD | CMSPAR,
                               115200},
                    ConfigCase{"Odd1_921600", Line(921600, 1, 1), PARODD, 921600},
                    // No termios constant: set through the arbitrary-rate interface.
                    ConfigCase{"Space1_1382400", Line(1382400, 4, 1), CMSPAR, 1382400},
                    ConfigCase{"Rate0Keeps", Line(0, 0, 2), CSTOPB, 4800}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velk::os
