// Network mode on Windows against the terminal simulator on loopback, set up
// by scripts/windows.sh:
//   VELK_TEST_TCP_PORT     the TCP port of termsim (termsim --tcp), which holds
//                          two stored records when the program starts;
//   VELK_TEST_TCP_SPLIT_PORT  another termsim's, which sends each reply in
//                          pieces (termsim --split);
//   VELK_TEST_LISTEN_PORT  a free port for server mode: once something listens
//                          there, the script has `termsim --call` call in once
//                          with a real-time record and checks the answer.
// Without them these tests are skipped.
#include "frames/frame.h"
#include "host_window.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using velk::wintest::HostWindow;

namespace {

constexpr int32_t kAddress = 1;
constexpr size_t kRecordBytes = 28;

int PortFrom(const char* variable) {
    const char* text = std::getenv(variable);
    const int port = text ? std::atoi(text) : 0;
    return port > 0 && port <= 0xFFFF ? port : 0;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// A loopback TCP port of this program's own: bound, so nothing else takes
// it; listening only when asked.
class OwnPort {
  public:
    explicit OwnPort(bool listen) {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (s_ == INVALID_SOCKET || bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listen && ::listen(s_, 1) != 0) ||
            getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~OwnPort() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        if (started_) WSACleanup();
    }
    OwnPort(const OwnPort&) = delete;
    OwnPort& operator=(const OwnPort&) = delete;
    int port() const { return port_; }

  private:
    bool started_ = false;
    SOCKET s_ = INVALID_SOCKET;
    int port_ = 0;
};

// One network session connected to termsim for the whole suite.
class Tcp : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (PortFrom("VELK_TEST_TCP_PORT") == 0) return;
        host = std::make_unique<HostWindow>();
        ASSERT_EQ(OpenVelk(host->handle(), 1), 1);
        SetWaitTime(5000);
        connected = ConnectTcpTerminal("127.0.0.1", PortFrom("VELK_TEST_TCP_PORT"));
    }
    static void TearDownTestSuite() {
        if (!host) return;
        DisConnectTcpTerminal();
        CloseVelk();
        host.reset();
    }
    void SetUp() override {
        if (PortFrom("VELK_TEST_TCP_PORT") == 0) GTEST_SKIP() << "VELK_TEST_TCP_PORT names no port";
        ASSERT_EQ(connected, 1) << "ConnectTcpTerminal to termsim";
    }

    static inline std::unique_ptr<HostWindow> host;
    static inline int32_t connected = 0;
};

TEST_F(Tcp, ConfigurationIsReadAndWrittenBack) {
    uint8_t sn[64] = {};
    ASSERT_EQ(GetTerminalSN(kAddress, sn), VELK_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(sn + 8), "Velk100 simulated terminal");

    uint8_t param[23] = {};
    ASSERT_EQ(GetTerminalParam(kAddress, param), VELK_OK);
    param[3] = static_cast<uint8_t>(param[3] + 7); // a changed value, written back
    ASSERT_EQ(ConfigTerminalParam(kAddress, param), VELK_OK);
    uint8_t back[23] = {};
    ASSERT_EQ(GetTerminalParam(kAddress, back), VELK_OK);
    EXPECT_TRUE(std::equal(param, param + sizeof param, back));

    uint8_t test[8] = {};
    ASSERT_EQ(ComminateTest(kAddress, test), VELK_OK);
    EXPECT_EQ(std::memcmp(test, "VELK", 4), 0);
}

TEST_F(Tcp, StoredRecordsAreFetchedAndDeleted) {
    // The script stored two card swipes before the program started; their
    // sequence numbers (bytes 0-3) are 1 and 2, oldest first.
    uint8_t records[20 * kRecordBytes] = {};
    int32_t count = 20;
    ASSERT_EQ(RecvRecord(kAddress, &count, records, sizeof records), VELK_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Le32(records), 1u);
    EXPECT_EQ(Le32(records + kRecordBytes), 2u);
    EXPECT_EQ(records[15], 0x01); // card swiped, access granted

    EXPECT_EQ(DeleteRecord(kAddress, 2), VELK_OK);
    count = 20;
    EXPECT_EQ(RecvRecord(kAddress, &count, records, sizeof records), VELK_RECORD_OUTCOME);
}

TEST_F(Tcp, RawBytesGetAReplyAndTheConnectionIsReplacedOnReconnect) {
    uint8_t frame[16];
    const size_t size =
        velk::proto::BuildFrame(frame, sizeof frame, kAddress, 0x2B /* parameters */, nullptr, 0);
    EXPECT_EQ(SendDataToTcpTerminal(frame, static_cast<int32_t>(size)), 1);
    // A second connect closes the first; commands go on over the new one.
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", PortFrom("VELK_TEST_TCP_PORT")), 1);
    uint8_t test[8] = {};
    EXPECT_EQ(ComminateTest(kAddress, test), VELK_OK);
}

TEST_F(Tcp, AReplyInPiecesIsOneReply) {
    const int split = PortFrom("VELK_TEST_TCP_SPLIT_PORT");
    if (split == 0) GTEST_SKIP() << "VELK_TEST_TCP_SPLIT_PORT names no port";
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", split), 1);
    uint8_t sn[64] = {};
    EXPECT_EQ(GetTerminalSN(kAddress, sn), VELK_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(sn + 8), "Velk100 simulated terminal");
    uint8_t param[23] = {};
    EXPECT_EQ(GetTerminalParam(kAddress, param), VELK_OK);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", PortFrom("VELK_TEST_TCP_PORT")), 1);
}

TEST_F(Tcp, RefusedConnectionsAndCommandsWithoutOne) {
    // Bound but not listening: the connection is refused at once.
    OwnPort closed(false);
    ASSERT_NE(closed.port(), 0);
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", closed.port()), 0);
    EXPECT_EQ(ConnectTcpTerminal("127.0.0", PortFrom("VELK_TEST_TCP_PORT")), 0);
    DisConnectTcpTerminal();
    uint8_t test[8] = {};
    EXPECT_EQ(ComminateTest(kAddress, test), VELK_NO_REPLY);
    // Back to the simulator for whatever runs next.
    EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", PortFrom("VELK_TEST_TCP_PORT")), 1);
}

// Server mode: the library listens, termsim calls in with a real-time record,
// the host window reads it and answers from its window procedure.
TEST(ServerMode, TheHostWindowHearsTheCallerAndAnswers) {
    const int port = PortFrom("VELK_TEST_LISTEN_PORT");
    if (port == 0) GTEST_SKIP() << "VELK_TEST_LISTEN_PORT names no port";
    HostWindow host;
    struct Heard {
        std::vector<uint8_t> message;
        int32_t recordResult = -1;
        int32_t records = 0;
        std::vector<uint8_t> answer;
        int32_t sent = -1;
        int calls = 0;
        bool zeroBehind = false;
        int32_t peerLength = 0;
        std::string peer;
    } heard;
    host.SetDataHandler([&heard](const uint8_t* bytes, size_t count) {
        ++heard.calls;
        heard.message.assign(bytes, bytes + count);
        heard.zeroBehind = bytes[count] == 0; // the block holds count + 1 bytes
        char peer[32] = {};
        heard.peerLength = VelkMessagePeer(bytes, peer, sizeof peer);
        heard.peer = peer;
        uint8_t records[1000] = {};
        heard.recordResult =
            GetRealTimeRecord(bytes, static_cast<int32_t>(count), records, &heard.records);
        if (heard.recordResult != VELK_OK || count < 7) return;
        uint8_t answer[64] = {};
        std::memcpy(answer, bytes, 7); // the reply frame is built on the received head
        int32_t size = sizeof answer;
        const uint8_t status[1] = {0x00};
        if (PackResponseByte(answer, &size, status, 1) != VELK_OK) return;
        heard.answer.assign(answer, answer + size);
        heard.sent = SendRealTimeResponse(answer, size);
    });
    ASSERT_EQ(OpenVelk(host.handle(), 1), 1);
    SetWaitTime(5000);

    // A port held by another listener is refused, and server mode stays off.
    {
        OwnPort taken(true);
        ASSERT_NE(taken.port(), 0);
        EXPECT_EQ(StartServerListen(0, taken.port()), 0);
    }

    ASSERT_EQ(StartServerListen(0, port), 1);
    EXPECT_TRUE(host.PumpUntil([&heard] { return heard.calls > 0; }, 30000))
        << "no caller within 30 s";
    // Read from its block, answered from the window procedure: it goes out.
    // (No message tells of it: looked at every 20 ms.)
    const auto answered = [] { return VelkServerCount(VELK_SERVER_ANSWERED) == 1; };
    for (int i = 0; i < 1500 && !answered(); ++i)
        host.PumpUntil(answered, 20);
    EXPECT_TRUE(answered());
    EXPECT_EQ(VelkServerCount(VELK_SERVER_HANDED), 1);
    // The accept thread has sent the answer and closed the connection once this returns.
    StopServerListen();
    // The port binds again at once, though the connection just served may linger.
    EXPECT_EQ(StartServerListen(0, port), 1);
    StopServerListen();
    CloseVelk();

    ASSERT_EQ(heard.calls, 1);
    ASSERT_GE(heard.message.size(), velk::proto::kCommandOffset + 1);
    EXPECT_EQ(heard.message[velk::proto::kCommandOffset], 0x03); // real-time record
    EXPECT_TRUE(heard.zeroBehind);
    EXPECT_EQ(heard.peerLength, static_cast<int32_t>(heard.peer.size()));
    EXPECT_EQ(heard.peer.rfind("127.0.0.1:", 0), 0u) << heard.peer;
    EXPECT_EQ(heard.recordResult, VELK_OK);
    EXPECT_EQ(heard.records, 1);
    ASSERT_FALSE(heard.answer.empty());
    EXPECT_EQ(heard.sent, static_cast<int32_t>(heard.answer.size()));
    EXPECT_EQ(heard.answer[velk::proto::kCommandOffset], 0x03);
}

} // namespace
