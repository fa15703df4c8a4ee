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

// Each test gets its own host window, whose handle OpenVelk is given to bind a window session to
// it.
class LastErrorTest : public ::testing::Test {
  protected:
    // Runs even when a test stops on a failed ASSERT, so the next test starts with no session;
    // PumpFor(0) then lets the window handle whatever is already waiting for it without waiting
    // for more.
    void TearDown() override {
        CloseVelk();
        host.PumpFor(0);
    }
    HostWindow host;
};

TEST_F(LastErrorTest, EveryFailedStartCommSaysWhy) {
    // Opening the pty's device through SerialDevice first makes the "held by another" case below
    // find the device busy.
    Pty held; // opened by another user of the port
    velk::os::SerialDevice other;
    ASSERT_TRUE(other.Open(held.DevicePath()));
    const std::string heldPath = held.DevicePath();

    // A mode of -1 skips OpenVelk altogether, and a null port passes no name to StartComm.
    struct Case {
        const char* what;
        int mode;         // -1: no session
        const char* port; // nullptr: no name
        std::string expected;
    };
    // The network and no-session cases pass /dev/null, which in a serial session fails as "not a
    // serial device"; their own texts come out instead, so those checks come before the port is
    // looked at.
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
    // CloseVelk at the top of each pass drops the session the previous case opened, so every case
    // starts from none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseVelk();
        if (c.mode >= 0) {
            ASSERT_EQ(OpenVelk(host.Handle(), c.mode), 1);
        }
        // Setting "stale" first proves the text checked next was written by this StartComm and not
        // left by an earlier case.
        velk::os::SetLastErrorText("stale");
        EXPECT_EQ(StartComm(c.port, "115200,n,8,0"), 0);
        EXPECT_EQ(std::string(VelkLastErrorText()), c.expected);
    }
}

// The order matters: a failure, then a success, then a second StartComm on the port already open.
TEST_F(LastErrorTest, SuccessKeepsTheLastFailureAndEachThreadHasItsOwn) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm("/dev/velk-none", "115200,n,8,0"), 0);
    Pty line;
    // This success returns 1 yet leaves the text from the failure just before it.
    ASSERT_EQ(StartComm(line.DevicePath().c_str(), "115200,n,8,0"), 1);
    EXPECT_EQ(std::string(VelkLastErrorText()), "/dev/velk-none: no such device");
    // The port opened above is still open, so a second StartComm in this session fails with 0 and
    // names that path.
    EXPECT_EQ(StartComm(line.DevicePath().c_str(), "115200,n,8,0"), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              line.DevicePath() + ": a port is already open in this session");

    // Starts as "unset" so the check below shows the thread really read the text; a new thread
    // reads an empty one.
    std::string seen = "unset";
    std::thread other([&] {
        seen = VelkLastErrorText();
        // Writing on the other thread leaves this thread's text as it was, as the next check
        // shows.
        velk::os::SetLastErrorText("other thread");
    });
    other.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(std::string(VelkLastErrorText()),
              line.DevicePath() + ": a port is already open in this session");
    // Closes the port opened by the StartComm that succeeded.
    StopComm();
}

TEST_F(LastErrorTest, FailedServerListenSaysWhy) {
    // Called before any OpenVelk.
    EXPECT_EQ(StartServerListen(0, 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "no session (OpenVelk not called)");

    // Another listener holds the port.
    ASSERT_TRUE(velk::os::SocketsStartup());
    const velk::os::Socket other = velk::os::TcpSocket();
    // Listening on port 0 lets the system choose a free port, which LocalPort reads back.
    ASSERT_TRUE(velk::os::TcpListen(other, 0, 1));
    const uint16_t port = velk::os::LocalPort(other);
    ASSERT_EQ(OpenVelk(host.Handle(), 1), 1);
    // The network session then fails to listen on the port the other socket holds.
    EXPECT_EQ(StartServerListen(0, port), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              "port " + std::to_string(port) +
                  ": cannot listen (the port is in use or not allowed)");
    velk::os::SocketClose(other);
    velk::os::SocketsCleanup();
}

TEST_F(LastErrorTest, FailedTcpConnectSaysWhy) {
    // Fails first for want of a session, before the address is looked at.
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "no session (OpenVelk not called)");
    ASSERT_EQ(OpenVelk(host.Handle(), 1), 1);
    // The host name is refused as text; only dotted IPv4 addresses are taken.
    EXPECT_EQ(ConnectTcpTerminal("localhost", 1), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()), "localhost: not a dotted IPv4 address");

    // A bound port with no listener refuses.
    ASSERT_TRUE(velk::os::SocketsStartup());
    const velk::os::Socket bound = velk::os::TcpSocket();
    ASSERT_TRUE(velk::os::TcpListen(bound, 0, 1));
    const uint16_t port = velk::os::LocalPort(bound);
    // Closing the listener leaves a port number that was just bound with nothing listening, so the
    // connect below is refused.
    velk::os::SocketClose(bound); // nothing listens there now
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", port), 0);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              "127.0.0.1:" + std::to_string(port) + ": connection refused");
    DisConnectTcpTerminal();
    velk::os::SocketsCleanup();
}

// A settings text not used whole still opens the port, and the text says
// which field was missing or not taken, and what the line runs with: in a
// window session the settings the session kept, in a handle session the
// first ones.
TEST_F(LastErrorTest, ASettingsTextNotUsedWholeNamesItsField) {
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    Pty line;
    const std::string path = line.DevicePath();
    // Opening with 19200,e,7,2 makes those the settings the window session keeps, which the
    // "115200" case names when it falls back.
    ASSERT_EQ(StartComm(path.c_str(), "19200,e,7,2"), 1);
    StopComm();
    const struct {
        const char* text;
        std::string reason;
    } cases[] = {
        {"115200", "settings \"115200\": no parity, data bits or stop code field (baud,parity,"
                   "data bits,stop code: 115200,n,8,0); none of it is used and the port opens "
                   "with 19200,e,7,2"},
        {"0,n,8,0", "settings \"0,n,8,0\": baud \"0\" is not a rate: the line keeps the device's "
                    "rate"},
    };
    for (const auto& c : cases) {
        velk::os::SetLastErrorText("stale");
        // StartComm still returns 1 when the text is not used whole; only the error text tells
        // why.
        ASSERT_EQ(StartComm(path.c_str(), c.text), 1) << c.text;
        // Each reason comes after the device path and ": ".
        EXPECT_EQ(std::string(VelkLastErrorText()), path + ": " + c.reason);
        StopComm();
    }
    // A text used whole leaves the text as it was.
    velk::os::SetLastErrorText("stale");
    // A text used whole leaves "stale" in place, just as a success did in the tests above.
    ASSERT_EQ(StartComm(path.c_str(), "9600,n,8,0"), 1);
    EXPECT_STREQ(VelkLastErrorText(), "stale");
    StopComm();

    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    // The handle session has no earlier settings, so "fast" falls back to 9600,n,8,0 and not to
    // the window session's 19200,e,7,2.
    ASSERT_EQ(VelkSessionStartComm(session, path.c_str(), "fast"), 1);
    EXPECT_EQ(std::string(VelkLastErrorText()),
              path + ": settings \"fast\": no parity, data bits or stop code field (baud,parity,"
                     "data bits,stop code: 115200,n,8,0); none of it is used and the port opens "
                     "with 9600,n,8,0");
    VelkSessionStopComm(session);
    VelkSessionClose(session);
}

// A 300-character path is cut at 255 characters, so the cut falls inside the path and the reason
// never appears.
TEST(LastErrorText, LongTextsAreCut) {
    velk::os::SetLastErrorText(std::string(300, 'p'), "reason");
    EXPECT_EQ(std::string(VelkLastErrorText()), std::string(255, 'p'));
}

} // namespace
