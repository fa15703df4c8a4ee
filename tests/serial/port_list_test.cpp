// Serial port discovery: the sysfs walk on fake trees built in a temporary
// folder, the natural order and bounded copies of the port list, and the
// exports on this machine (real ports only, never a pseudo-terminal).
#include "os/linux/sysfs_ports.h"
#include "pty.h"
#include "serial/port_list.h"
#include "velk100.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// A sysfs tree and a /dev folder under a fresh temporary folder, laid out as
// the kernel lays them out: class/tty/<name> links to the tty's folder in
// devices/, whose "device" links to the device and "driver" to its driver.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("velk-sysfs-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys/class/tty");
        fs::create_directories(root / "dev");
    }
    void TearDown() override { fs::remove_all(root); }

    // A tty; driver empty: a device without a driver; device false: no device
    // at all (virtual consoles, pseudo-terminals). type < 0: no type attribute.
    void AddTty(const std::string& name, bool device, const std::string& driver, int type,
                bool node = true) {
        const fs::path dev = root / "sys/devices/platform" / (name + "-dev");
        const fs::path tty = dev / "tty" / name;
        fs::create_directories(tty);
        if (device) {
            fs::create_directory_symlink(fs::relative(dev, tty), tty / "device");
            if (!driver.empty()) {
                const fs::path drv = root / "sys/bus/drivers" / driver;
                fs::create_directories(drv);
                fs::create_directory_symlink(fs::relative(drv, dev), dev / "driver");
            }
        }
        if (type >= 0) std::ofstream(tty / "type") << type << "\n";
        fs::create_directory_symlink(fs::relative(tty, root / "sys/class/tty"),
                                     root / "sys/class/tty" / name);
        if (node) std::ofstream(root / "dev" / name).put('\0');
    }
    Names Found() {
        Names n = velk::os::FindSysfsSerialPorts(root / "sys", root / "dev");
        const std::string prefix = (root / "dev").string() + "/";
        for (auto& s : n)
            s = s.substr(prefix.size());
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path root;
};

TEST_F(FakeSysfs, ListsPortsWithADriverAndARealUart) {
    AddTty("ttyUSB0", true, "ftdi_sio", -1);
    AddTty("ttyACM0", true, "cdc_acm", -1);
    AddTty("ttyS0", true, "serial8250", 4);  // a 16550A behind it
    AddTty("ttyS1", true, "serial8250", 0);  // a placeholder: no UART
    AddTty("ttyS2", true, "serial8250", -1); // no type reported
    AddTty("ttyS3", true, "port", 4);        // newer kernels: the serial core's port driver
    AddTty("ttyS4", true, "port", 0);
    AddTty("ttyUSB1", true, "", -1); // a device without a driver
    AddTty("tty0", false, "", -1);   // virtual console
    AddTty("ptmx", false, "", -1);   // pseudo-terminal master
    AddTty("console", false, "", -1);
    AddTty("ttyUSB2", true, "pl2303", -1, false); // no device node
    EXPECT_EQ(Found(), (Names{"ttyACM0", "ttyS0", "ttyS3", "ttyUSB0"}));
}

TEST_F(FakeSysfs, AMissingTreeListsNothing) {
    fs::remove_all(root / "sys");
    EXPECT_TRUE(Found().empty());
}

TEST(PortList, JoinsInNaturalOrder) {
    EXPECT_EQ(velk::JoinPortList({"/dev/ttyUSB1", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0",
                                  "/dev/ttyS0", "/dev/ttyS1"}),
              "/dev/ttyS0,/dev/ttyS1,/dev/ttyS2,/dev/ttyS10,/dev/ttyUSB0,/dev/ttyUSB1");
    EXPECT_EQ(velk::JoinPortList({"/dev/ttyS0"}), "/dev/ttyS0");
    EXPECT_EQ(velk::JoinPortList({}), "");
    EXPECT_TRUE(velk::NaturalLess("COM2", "COM10"));
    EXPECT_TRUE(velk::NaturalLess("COM02", "COM3"));
    EXPECT_FALSE(velk::NaturalLess("COM10", "COM10"));
    EXPECT_TRUE(velk::NaturalLess("COM1", "COM1a"));
}

TEST(PortList, CopiesAsSnprintfDoes) {
    const std::string list = "/dev/ttyS0,/dev/ttyUSB0"; // 23 characters
    struct Case {
        size_t size;
        const char* written;
    };
    const Case cases[] = {{64, "/dev/ttyS0,/dev/ttyUSB0"},
                          {24, "/dev/ttyS0,/dev/ttyUSB0"},
                          {23, "/dev/ttyS0,/dev/ttyUSB"},
                          {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[80];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(velk::CopyPortList(list, buf, c.size), 23u);
        EXPECT_STREQ(buf, c.written);
        for (size_t i = c.size; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 'x');
    }
    char untouched = 'x';
    EXPECT_EQ(velk::CopyPortList(list, &untouched, 0), 23u);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(velk::CopyPortList(list, nullptr, 0), 23u);
}

TEST(PortList, BoundedListKeepsWholeNames) {
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 100), "/dev/ttyS0,/dev/ttyS1");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 22), "/dev/ttyS0,/dev/ttyS1");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 21), "/dev/ttyS0");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 12), "/dev/ttyS0");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 11), "/dev/ttyS0");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0,/dev/ttyS1", 10), "");
    EXPECT_EQ(velk::WholeNamesWithin("/dev/ttyS0", 0), "");
}

// This machine's list: whatever ports it has, in both exports alike, and
// never the pseudo-terminal a test opens.
TEST(PortList, ExportsListRealPortsOnly) {
    velk::test::Pty pty;
    const size_t need = VelkListComPorts(nullptr, 0);
    std::vector<char> list(need + 1, 'x');
    EXPECT_EQ(VelkListComPorts(list.data(), list.size()), need);
    EXPECT_EQ(std::strlen(list.data()), need);
    EXPECT_EQ(std::string(list.data()).find(pty.DevicePath()), std::string::npos);
    EXPECT_EQ(std::string(list.data()).find("/dev/pts"), std::string::npos);
    std::printf("ports on this machine: \"%s\"\n", list.data());

    char session[VELK_PORT_LIST_BYTES];
    std::memset(session, 'y', sizeof session);
    CloseVelk();
    ListComPorts(session);
    EXPECT_EQ(session[0], 'y'); // no session: nothing written
    ASSERT_EQ(OpenVelk(0, 1), 1);
    ListComPorts(session);
    CloseVelk();
    if (need < VELK_PORT_LIST_BYTES) {
        EXPECT_STREQ(session, list.data());
    }
}

} // namespace
