// Many terminals in one process, over real loopback sockets and a real
// pseudo-terminal: a test plays the host of each.
#include "fleet.h"
#include "protocol/frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace velk::termsim;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A wait that only a hang reaches.
constexpr int kGenerousMs = 5000;

// Sizes the buffer with FrameSize for the payload length, then lets BuildFrame fill in the
// address, the command and the payload.
Bytes Frame(uint16_t address, uint8_t command, const Bytes& payload) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), address, command, payload.data(),
                            payload.size());
    return out;
}

// The reply sizes in these tests follow the fleet's records setting, not this payload: the first
// test expects 3 records back.
Bytes RecordsRequest(uint16_t address) {
    return Frame(address, 0x01, {20, 0});
}
Bytes LedOn(uint16_t address) {
    return Frame(address, 0x10, {});
}

// One end of a connection or line: reads with a deadline.
class End {
  public:
    explicit End(int fd) : fd_(fd) {}
    // End owns its descriptor: the destructor closes it, and a move leaves the source at -1 so
    // that only one of them closes it.
    ~End() {
        if (fd_ >= 0) close(fd_);
    }
    End(End&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    int fd() const { return fd_; }
    // One write call only: a short write counts as failure and is not retried.
    bool Write(const Bytes& b) const { return write(fd_, b.data(), b.size()) == ssize_t(b.size()); }
    // Reads until count bytes are in, the peer closes or timeoutMs passes.
    Bytes Read(size_t count, int timeoutMs) const {
        Bytes out;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout or error loops back to the deadline check.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t buf[1024];
            // Reads no more than is still wanted, so bytes of a later frame stay queued for the
            // next Read.
            const ssize_t n = read(fd_, buf, std::min(sizeof buf, count - out.size()));
            // Zero means the peer closed; a read error also ends the loop with what has arrived.
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Starts a connect to the port; errnoOut is 0 once connected, else why not
// (EINPROGRESS: still waiting after waitMs).
End Connect(uint16_t port, int waitMs, int& errnoOut) {
    // Non-blocking, so a connect that nothing completes returns EINPROGRESS instead of blocking
    // the test.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_in a = Loopback(port);
    errnoOut = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        errnoOut = errno;
        if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // Once the socket is writable, SO_ERROR gives the connect's outcome, 0 on success; on
            // a poll timeout errnoOut stays EINPROGRESS.
            if (poll(&p, 1, waitMs) == 1) {
                socklen_t len = sizeof errnoOut;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &errnoOut, &len);
            }
        }
    }
    return End(fd);
}

End OpenLine(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    // Raw mode keeps frame bytes unaltered on the line; a failed open still returns an End holding
    // -1.
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return End(fd);
}

// Frames shorter than the fixed overhead give 0xFFFF, an address no terminal in these tests uses.
uint16_t AddressOf(const Bytes& frame) {
    return frame.size() >= velk::proto::kOverheadBytes
               ? velk::proto::ReadLe16(frame.data() + velk::proto::kAddressOffset)
               : 0xFFFF;
}

// records is how many records each terminal starts with, as EachTerminalKeepsItsOwnRecords shows
// with 5.
FleetOptions Options(std::vector<FleetMember> members, bool tcp, size_t records = 0) {
    FleetOptions o;
    o.members = std::move(members);
    o.tcp = tcp;
    o.records = records;
    return o;
}

TEST(Fleet, EachTerminalOnTcpIsReachedAsItsPresenceSays) {
    // Members are indexed from 0 in the order given, so Port(i), Connections(i) and
    // FramesReceived(i) refer to address i + 1 here.
    Fleet fleet(Options({{1, Presence::Online},
                         {2, Presence::Offline},
                         {3, Presence::Unreachable},
                         {4, Presence::Silent},
                         {5, Presence::Slow, 400}},
                        true, 3));
    std::string error;
    ASSERT_TRUE(fleet.Start(&error)) << error;
    // Three records per reply, matching records = 3 above.
    const size_t kReply = velk::proto::FrameSize(3 * RecordStore::kRecordBytes);

    int err = 0;
    {
        End host = Connect(fleet.Port(0), kGenerousMs, err);
        ASSERT_EQ(err, 0) << "online";
        ASSERT_TRUE(host.Write(RecordsRequest(1)));
        const Bytes reply = host.Read(kReply, kGenerousMs);
        ASSERT_EQ(reply.size(), kReply);
        EXPECT_EQ(AddressOf(reply), 1);
        EXPECT_TRUE(velk::proto::FrameChecksumOk(reply.data(), reply.size()));
        EXPECT_EQ(reply[velk::proto::kPayloadOffset], 1) << "its first record, sequence 1";
    }
    {
        // The returned End is a temporary, so its socket is closed at once.
        Connect(fleet.Port(1), kGenerousMs, err);
        EXPECT_EQ(err, ECONNREFUSED) << "offline: refused at once";
    }
    {
        // Nothing in the fleet ever completes this connect: a short look shows it.
        End host = Connect(fleet.Port(2), 300, err);
        EXPECT_EQ(err, EINPROGRESS) << "unreachable: the connect hangs";
        EXPECT_EQ(fleet.Connections(2), 0u);
    }
    {
        End host = Connect(fleet.Port(3), kGenerousMs, err);
        ASSERT_EQ(err, 0) << "silent: accepted";
        ASSERT_TRUE(host.Write(RecordsRequest(4)));
        const auto deadline = Clock::now() + std::chrono::milliseconds(kGenerousMs);
        // Polls the fleet's counter every millisecond, since the silent terminal sends nothing the
        // test could wait on.
        while (fleet.FramesReceived(3) == 0 && Clock::now() < deadline)
            usleep(1000);
        EXPECT_EQ(fleet.FramesReceived(3), 1u) << "it reads the request";
        EXPECT_TRUE(host.Read(1, 200).empty()) << "and never answers";
    }
    {
        End host = Connect(fleet.Port(4), kGenerousMs, err);
        ASSERT_EQ(err, 0) << "slow: accepted";
        ASSERT_TRUE(host.Write(RecordsRequest(5)));
        // The reply cannot come before its 400 ms delay has passed.
        EXPECT_TRUE(host.Read(1, 150).empty()) << "not yet";
        const Bytes reply = host.Read(kReply, kGenerousMs);
        ASSERT_EQ(reply.size(), kReply) << "then whole";
        EXPECT_EQ(AddressOf(reply), 5);
    }
    fleet.Stop();
    EXPECT_FALSE(fleet.Running());
    fleet.Stop(); // twice is harmless
}

TEST(Fleet, EachTerminalKeepsItsOwnRecords) {
    // Members given only an address still answer, as terminal 2 does below.
    Fleet fleet(Options({{1}, {2}, {3}}, true, 5));
    ASSERT_TRUE(fleet.Start());
    int err = 0;
    End host = Connect(fleet.Port(1), kGenerousMs, err);
    ASSERT_EQ(err, 0);
    // Port(1) belongs to address 2, and the frame is addressed to 2.
    ASSERT_TRUE(host.Write(Frame(2, 0x02, {2, 0}))); // delete two records
    // The delete's one-byte reply payload is 0, and only terminal 2's store drops from 5 records
    // to 3.
    EXPECT_EQ(host.Read(velk::proto::FrameSize(1), kGenerousMs), Frame(2, 0x02, {0}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fleet.WithTerminal(i, [](Terminal& t) { return t.Records().Size(); }),
                  i == 1 ? 3u : 5u)
            << "terminal " << i + 1;
    // A frame for another terminal's address is not this port's to answer.
    ASSERT_TRUE(host.Write(LedOn(1)));
    // 150 ms of silence, together with terminal 1's LED staying off, shows the frame was neither
    // answered nor acted on.
    EXPECT_TRUE(host.Read(1, 150).empty());
    EXPECT_FALSE(fleet.WithTerminal(0, [](Terminal& t) { return t.LedOn(); }));
}

TEST(Fleet, OneSerialLineCarriesEveryAddress) {
    // false selects the serial line, so Port gives 0 and LinePath names the device to open.
    Fleet fleet(Options(
        {{10, Presence::Online}, {11, Presence::Offline}, {12, Presence::Slow, 300}}, false));
    std::string error;
    ASSERT_TRUE(fleet.Start(&error)) << error;
    EXPECT_EQ(fleet.Port(0), 0u) << "no TCP asked for";
    End line = OpenLine(fleet.LinePath());
    ASSERT_GE(line.fd(), 0);
    const size_t kLedReply = velk::proto::FrameSize(1);

    // The slow terminal is asked first; the other answers meanwhile.
    ASSERT_TRUE(line.Write(LedOn(12)));
    ASSERT_TRUE(line.Write(LedOn(10)));
    // Terminal 12 is asked first, yet terminal 10's reply must come first: the slow terminal's 300
    // ms delay does not hold up the line.
    const Bytes first = line.Read(kLedReply, kGenerousMs);
    EXPECT_EQ(first, Frame(10, 0x10, {0}));
    EXPECT_EQ(line.Read(kLedReply, kGenerousMs), Frame(12, 0x10, {0}));
    EXPECT_TRUE(fleet.WithTerminal(0, [](Terminal& t) { return t.LedOn(); }));
    EXPECT_TRUE(fleet.WithTerminal(2, [](Terminal& t) { return t.LedOn(); }));

    // The offline terminal and an address nobody has stay quiet.
    ASSERT_TRUE(line.Write(LedOn(11)));
    ASSERT_TRUE(line.Write(LedOn(99)));
    // One 200 ms read covers both frames: neither the offline terminal nor address 99 answers.
    EXPECT_TRUE(line.Read(1, 200).empty());
    EXPECT_FALSE(fleet.WithTerminal(1, [](Terminal& t) { return t.LedOn(); }));
}

TEST(Fleet, TwoHundredTerminalsAnswerAtOnceOnOneLoop) {
    std::vector<FleetMember> members;
    // Every tenth address is unreachable, which leaves 180 online terminals.
    for (uint16_t a = 1; a <= 200; ++a)
        members.push_back({a, a % 10 == 0 ? Presence::Unreachable : Presence::Online});
    Fleet fleet(Options(members, true, 1));
    std::string error;
    ASSERT_TRUE(fleet.Start(&error)) << error;
    std::vector<std::pair<uint16_t, End>> hosts;
    // Only online members are connected to; an unreachable one would never finish the connect.
    for (size_t i = 0; i < fleet.Size(); ++i) {
        if (fleet.Member(i).presence != Presence::Online) continue;
        int err = 0;
        End host = Connect(fleet.Port(i), kGenerousMs, err);
        ASSERT_EQ(err, 0) << "terminal " << fleet.Member(i).address;
        hosts.emplace_back(fleet.Member(i).address, std::move(host));
    }
    // Every request out before any reply is read.
    for (const auto& [address, host] : hosts)
        ASSERT_TRUE(host.Write(LedOn(address)));
    // Replies are read in connect order, and each must carry its own address, so no reply crosses
    // to another socket.
    for (const auto& [address, host] : hosts)
        EXPECT_EQ(host.Read(velk::proto::FrameSize(1), kGenerousMs), Frame(address, 0x10, {0}))
            << "terminal " << address;
    EXPECT_EQ(hosts.size(), 180u);
}

TEST(Fleet, StartRefusesWhatCannotBePlayed) {
    // A port in use: the fleet that wants it says so and holds nothing.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, read back below with getsockname.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const uint16_t takenPort = ntohs(a.sin_port);

    FleetOptions busy = Options({{1}}, true);
    busy.basePort = takenPort;
    FleetOptions beyond = Options({{1}, {2}, {3}}, true);
    // Three ports starting at 65534 would need 65536.
    beyond.basePort = 65534;
    const struct {
        const char* name;
        FleetOptions options;
        std::string reason;
    } cases[] = {
        {"no terminal", Options({}, false), "at least one terminal"},
        {"one address twice", Options({{7}, {8}, {7}}, false), "two terminals at address 7"},
        {"ports beyond 65535", beyond, "beyond port 65535"},
        {"a port in use", busy, "127.0.0.1:" + std::to_string(takenPort)},
    };
    // Every case must fail Start, put its reason in error and leave the fleet not running.
    for (const auto& c : cases) {
        Fleet fleet(c.options);
        std::string error;
        EXPECT_FALSE(fleet.Start(&error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(fleet.Running()) << c.name;
    }
    // The busy port stays held until every case has run.
    close(taken);
}

} // namespace
