// Handle sessions on Windows against the terminal simulator, which
// scripts/windows.sh runs as for serial_test.cpp and network_test.cpp
// (VELK_TEST_COM, VELK_TEST_TCP_PORT, VELK_TEST_TCP_SPLIT_PORT): terminals
// driven at once from threads of their own (two over TCP, then a serial one
// beside a TCP one), the serial line driven on the caller's thread, frames
// that come between commands and what VelkSessionFd gives, and the handle
// gate. Without the variables the simulator tests are skipped.
#include "frames/frame.h"
#include "velk100.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kAddress = 1;
constexpr char kSimulatorName[] = "Velk100 simulated terminal";

int PortFrom(const char* variable) {
    const char* text = std::getenv(variable);
    const int port = text ? std::atoi(text) : 0;
    return port > 0 && port <= 0xFFFF ? port : 0;
}

std::string TestCom() {
    const char* port = std::getenv("VELK_TEST_COM");
    return port ? port : "";
}

using Bytes = std::vector<uint8_t>;

struct Seen {
    std::vector<Bytes> frames;
};

void VELK_CALL Collect(VelkSession*, const uint8_t* frame, size_t size, void* context) {
    static_cast<Seen*>(context)->frames.emplace_back(frame, frame + size);
}

// How one terminal's run went: commands that gave 0 with the simulator's
// answer, and the first failure.
struct Outcome {
    int good = 0;
    std::string failure;
};

// Opens a handle session on the calling thread, reaches the terminal and runs
// `rounds` rounds of commands on it, then closes it.
Outcome DriveTerminal(bool serial, int tcpPort, int rounds) {
    Outcome run;
    Seen seen;
    VelkSession* session =
        VelkSessionOpen(serial ? VELK_SESSION_SERIAL : VELK_SESSION_TCP, &Collect, &seen);
    if (session == nullptr) {
        run.failure = "VelkSessionOpen gave NULL";
        return run;
    }
    VelkSessionSetWaitTime(session, 5000);
    const int32_t reached = serial
                                ? VelkSessionStartComm(session, TestCom().c_str(), "115200,n,8,0")
                                : VelkSessionConnectTcpTerminal(session, "127.0.0.1", tcpPort);
    if (reached != 1) {
        run.failure = std::string("no line: ") + VelkLastErrorText();
        VelkSessionClose(session);
        return run;
    }
    for (int i = 0; i < rounds && run.failure.empty(); ++i) {
        uint8_t sn[64] = {};
        uint8_t test[8] = {};
        int32_t r = VelkSessionGetTerminalSN(session, kAddress, sn);
        if (r == VELK_OK && std::strcmp(reinterpret_cast<const char*>(sn + 8), kSimulatorName) == 0)
            ++run.good;
        else
            run.failure = "GetTerminalSN gave " + std::to_string(r) + ": " + VelkLastErrorText();
        r = VelkSessionComminateTest(session, kAddress, test);
        if (r == VELK_OK && std::memcmp(test, "VELK", 4) == 0)
            ++run.good;
        else if (run.failure.empty())
            run.failure = "ComminateTest gave " + std::to_string(r) + ": " + VelkLastErrorText();
    }
    if (serial) {
        uint8_t sn[6] = {};
        if (VelkSessionReadCardSN(session, kAddress, sn) == VELK_OK)
            ++run.good;
        else if (run.failure.empty())
            run.failure = std::string("ReadCardSN: ") + VelkLastErrorText();
        VelkSessionStopComm(session);
    } else {
        VelkSessionDisConnectTcpTerminal(session);
    }
    VelkSessionClose(session);
    if (run.failure.empty() && !seen.frames.empty()) run.failure = "frames that were no reply";
    return run;
}

// Two terminals at once, each on a thread of its own: every command of both
// gets its own terminal's answer.
TEST(HandleSessions, TwoTerminalsAtOnceEachOnItsOwnThread) {
    const int tcp = PortFrom("VELK_TEST_TCP_PORT");
    const int split = PortFrom("VELK_TEST_TCP_SPLIT_PORT");
    const bool com = !TestCom().empty();
    if (tcp == 0 || split == 0) GTEST_SKIP() << "VELK_TEST_TCP_PORT/_SPLIT_PORT name no ports";
    constexpr int kRounds = 10;
    const struct {
        const char* name;
        bool firstSerial;
        int firstPort;
        int secondPort;
    } cases[] = {
        {"two TCP terminals (one replying in pieces)", false, tcp, split},
        {"a serial terminal and a TCP terminal", true, 0, split},
    };
    for (const auto& c : cases) {
        // No gtest call while the terminals' threads run: GoogleTest's
        // thread-local registry on Windows is not safe against threads that
        // start and end beside it (a fault in it under Wine).
        if (c.firstSerial && !com) {
            ADD_FAILURE() << c.name << ": VELK_TEST_COM names no port";
            continue;
        }
        Outcome first, second;
        std::thread a([&] { first = DriveTerminal(c.firstSerial, c.firstPort, kRounds); });
        std::thread b([&] { second = DriveTerminal(false, c.secondPort, kRounds); });
        a.join();
        b.join();
        EXPECT_EQ(first.failure, "") << c.name;
        EXPECT_EQ(second.failure, "") << c.name;
        EXPECT_EQ(first.good, 2 * kRounds + (c.firstSerial ? 1 : 0)) << c.name;
        EXPECT_EQ(second.good, 2 * kRounds) << c.name;
    }
}

// A terminal played by this program over loopback: it accepts the session's
// connection and sends frames of its own between commands.
class PlayedTerminal {
  public:
    PlayedTerminal() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (listener_ == INVALID_SOCKET ||
            bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~PlayedTerminal() {
        if (peer_ != INVALID_SOCKET) closesocket(peer_);
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        if (started_) WSACleanup();
    }
    PlayedTerminal(const PlayedTerminal&) = delete;
    PlayedTerminal& operator=(const PlayedTerminal&) = delete;
    int port() const { return port_; }
    bool Accept() {
        peer_ = accept(listener_, nullptr, nullptr);
        return peer_ != INVALID_SOCKET;
    }
    bool Send(const Bytes& bytes) {
        return send(peer_, reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
    }

  private:
    bool started_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    int port_ = 0;
};

// A real-time record frame of terminal 1 (the terminal sends it on its own).
Bytes RecordFrame(uint8_t first) {
    uint8_t payload[28];
    std::memset(payload, 0x5C, sizeof payload);
    payload[0] = first;
    Bytes frame(velk::proto::FrameSize(sizeof payload));
    velk::proto::BuildFrame(frame.data(), frame.size(), kAddress, 0x03, payload, sizeof payload);
    return frame;
}

// Whether the socket VelkSessionFd gave polls readable within timeoutMs.
bool Readable(int fd, int timeoutMs) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = POLLRDNORM;
    return WSAPoll(&p, 1, timeoutMs) == 1 && (p.revents & POLLRDNORM) != 0;
}

// Over TCP the descriptor is the connection's socket: it polls readable once
// the terminal sent frames between commands, and VelkSessionPoll hands them
// to the frame handler, in order.
TEST(HandleSessions, TcpFramesBetweenCommandsWakeThePollOfItsSocket) {
    PlayedTerminal terminal;
    ASSERT_NE(terminal.port(), 0);
    Seen seen;
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, &Collect, &seen);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(VelkSessionFd(session), -1); // no connection yet
    ASSERT_EQ(VelkSessionConnectTcpTerminal(session, "127.0.0.1", terminal.port()), 1);
    ASSERT_TRUE(terminal.Accept());
    const int fd = VelkSessionFd(session);
    ASSERT_NE(fd, -1);
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_EQ(VelkSessionPoll(session, 0), 0);

    const Bytes one = RecordFrame(1), two = RecordFrame(2);
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());
    ASSERT_TRUE(terminal.Send(both));
    ASSERT_TRUE(Readable(fd, 5000));
    int32_t handed = 0;
    for (int i = 0; i < 50 && handed < 2; ++i) {
        const int32_t n = VelkSessionPoll(session, 100);
        ASSERT_GE(n, 0) << VelkLastErrorText();
        handed += n;
    }
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(seen.frames, (std::vector<Bytes>{one, two}));
    EXPECT_FALSE(Readable(fd, 0));
    VelkSessionClose(session);
}

// On a COM port there is no descriptor: VelkSessionFd gives -1 and the
// session's thread waits with VelkSessionPoll, which returns after its
// timeout when nothing came. (Wine opens a COM port twice without
// complaint, so the port's exclusive hold is not looked at here.)
TEST(HandleSessions, ASerialSessionWaitsWithPollInsteadOfADescriptor) {
    if (TestCom().empty()) GTEST_SKIP() << "VELK_TEST_COM names no port";
    Seen seen;
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, &Collect, &seen);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(VelkSessionStartComm(session, TestCom().c_str(), "115200,n,8,0"), 1)
        << VelkLastErrorText();
    EXPECT_EQ(VelkSessionFd(session), -1);
    const DWORD start = GetTickCount();
    EXPECT_EQ(VelkSessionPoll(session, 200), 0);
    EXPECT_GE(GetTickCount() - start, 150u); // it waited rather than spun
    uint8_t sn[6] = {};
    EXPECT_EQ(VelkSessionReadCardSN(session, kAddress, sn), VELK_OK) << VelkLastErrorText();
    EXPECT_EQ(VelkSessionStopComm(session), 1);
    EXPECT_EQ(VelkSessionPoll(session, 0), -1); // no line
    EXPECT_NE(std::string(VelkLastErrorText()).find("no serial port open"), std::string::npos);
    VelkSessionClose(session);
    EXPECT_TRUE(seen.frames.empty());
}

// The handle gate: NULL and closed handles give 8, another thread 1 with
// its reason, and nothing is sent.
TEST(HandleSessions, HandlesThatAreNotOpenOrNotTheCallersAreRefused) {
    uint8_t test[8] = {};
    EXPECT_EQ(VelkSessionComminateTest(nullptr, kAddress, test), VELK_NOT_OPEN);
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    int32_t fromOther = -1;
    std::string reason;
    std::thread([&] {
        fromOther = VelkSessionComminateTest(session, kAddress, test);
        reason = VelkLastErrorText();
    }).join();
    EXPECT_EQ(fromOther, VELK_NOT_WRITTEN);
    EXPECT_NE(reason.find("thread"), std::string::npos) << reason;
    VelkSessionClose(session);
    EXPECT_EQ(VelkSessionComminateTest(session, kAddress, test), VELK_NOT_OPEN);
    EXPECT_EQ(VelkSessionPoll(session, 0), -1);
}

} // namespace
