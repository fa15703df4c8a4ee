// VelkLastErrorText: why StartComm failed, per thread; a success leaves the
// text of the last failure.
#include "host_window.h"
#include "os/last_error.h"
#include "os/serial_device.h"
#include "os/socket.h"
#include "pty.h"
#include "velk100.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using velk::test::HostWindow;
using velk::test::Pty;

namespace {

class LastErrorTest : public ::testing::Test {
  protected:
    void TearDown() override {
        CloseVelk();
        host.PumpFor(0);
    }
    HostWindow host;
};

TEST_F(LastErrorTest, EveryFailedStartCommSaysWhy) {
    Pty held; // opened by another user of the port
    velk::os::SerialDevice other;
    ASSERT_TRUE(other.Open(held.DevicePath()));
    const std::string heldPath = held.DevicePath();

    struct Case {
        const char* what;
        int mode;         // -1: no session
        const char* port; // nullptr: no name
        std::string expected;
    };
    const Case cases[] = {
        {"no session", -1, "/dev/null", "no session (OpenVelk not called)"},
        {"network session", 1, "/dev/null",
         "the session is in network mode; a serial port needs mode 0"},
        {"no port name", 0, nullptr, "no port name"},
        {"missing device", 0, "/dev/velk-none", "/dev/velk-none: no such device"},
        {"not a terminal", 0, "/dev/null", "/dev/null: not a serial device"},
        {"held by another", 0, heldPath.c_str(), heldPath + ": device or resource busy"},
        {"bad name", 0, "COM0", "COM0: not a port name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseVelk();
        if (c.mode >= 0) {
            ASSERT_EQ(OpenVelk(host.Handle(), c.mode), 1);
        }
        velk::os::SetLastErrorText("stale");
        EXPECT_EQ(StartComm(c.port, "115200,n,8,0"), 0);
        EXPECT_EQ(std::string(VelkLastErrorText()), c.expected);
    }
}

TEST_F(LastErrorTest, SuccessKeepsTheLastFailureAndEachThreadHasItsOwn) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm("/dev/velk-none", "115200,n,8,0"), 0);
    Pty line;
    ASSERT_EQ(StartComm(line.DevicePath().c_str(), "115200,n,8,0"), 1);
    EXPECT_EQ(std::string(VelkLastErrorText()), "/dev/velk-none: no such device");
    EXPECT_EQ(StartComm(line.DevicePath().c_str(), "115200,n,8,0"), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              line.DevicePath() + ": a port is already open in this session");

    std::string seen = "unset";
    std::thread other([&] {
        seen = VelkLastErrorText();
        velk::os::SetLastErrorText("other thread");
    });
    other.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(std::string(VelkLastErrorText()),
              line.DevicePath() + ": a port is already open in this session");
    StopComm();
}

TEST_F(LastErrorTest, FailedServerListenSaysWhy) {
    EXPECT_EQ(StartServerListen(0, 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "no session (OpenVelk not called)");

    // Another listener holds the port.
    ASSERT_TRUE(velk::os::SocketsStartup());
    const velk::os::Socket other = velk::os::TcpSocket();
    ASSERT_TRUE(velk::os::TcpListen(other, 0, 1));
    const uint16_t port = velk::os::LocalPort(other);
    ASSERT_EQ(OpenVelk(host.Handle(), 1), 1);
    EXPECT_EQ(StartServerListen(0, port), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              "port " + std::to_string(port) +
                  ": cannot listen (the port is in use or not allowed)");
    velk::os::SocketClose(other);
    velk::os::SocketsCleanup();
}

TEST_F(LastErrorTest, FailedTcpConnectSaysWhy) {
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "no session (OpenVelk not called)");
    ASSERT_EQ(OpenVelk(host.Handle(), 1), 1);
    EXPECT_EQ(ConnectTcpTerminal("localhost", 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "localhost: not a dotted IPv4 address");

    // A bound port with no listener refuses.
    ASSERT_TRUE(velk::os::SocketsStartup());
    const velk::os::Socket bound = velk::os::TcpSocket();
    ASSERT_TRUE(velk::os::TcpListen(bound, 0, 1));
    const uint16_t port = velk::os::LocalPort(bound);
    velk::os::SocketClose(bound); // nothing listens there now
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", port), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              "127.0.0.1:" + std::to_string(port) + ": connection refused");
    DisConnectTcpTerminal();
    velk::os::SocketsCleanup();
}

TEST(LastErrorText, LongTextsAreCut) {
    velk::os::SetLastErrorText(std::string(300, 'p'), "reason");
    EXPECT_EQ(std::string(VelkLastErrorText()), std::string(255, 'p'));
}

} // namespace
