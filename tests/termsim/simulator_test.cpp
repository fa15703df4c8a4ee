// The simulator on a real pseudo-terminal: a test plays the host end of the line.
#include "frames/frame.h"
#include "simulator.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace velk::termsim;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Builds a whole frame for address 1, the same helper the other terminal tests use.
Bytes Frame(uint8_t command, const Bytes& payload) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

// The host end of the simulator's line.
class Line {
  public:
    explicit Line(const std::string& path) {
        // The line is non-blocking so Read can poll against its own deadline. O_NOCTTY keeps the
        // test process from taking the pseudo-terminal as its controlling terminal.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            // Raw mode keeps the line discipline from echoing or translating frame bytes.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Line() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A short or failed write marks the test failed and returns from Write; the caller carries on.
    void Write(const Bytes& b) { ASSERT_EQ(write(fd_, b.data(), b.size()), ssize_t(b.size())); }
    // Reads until `count` bytes are in or timeoutMs passes.
    Bytes Read(size_t count, int timeoutMs) {
        Bytes out;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout or error just goes round again, and the deadline check above ends the
            // loop.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t buf[512];
            // One read can take up to 512 bytes, so more than count may come back. The fault cases
            // rely on this to see extra bytes.
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

const Bytes kLedOn = Frame(0x10, {});
const Bytes kLedReply = Frame(0x10, {0x00});

TEST(Simulator, AnswersRequestsOnItsLineAndStopsCleanly) {
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    Line line(sim.LinePath());
    ASSERT_TRUE(line.ok());
    // Noise, then a request split over two writes.
    line.Write({0x00, 0x42});
    line.Write(Bytes(kLedOn.begin(), kLedOn.begin() + 4));
    line.Write(Bytes(kLedOn.begin() + 4, kLedOn.end()));
    // The reply arrives whole even though noise came first and the request was split at byte 4.
    EXPECT_EQ(line.Read(kLedReply.size(), 2000), kLedReply);
    EXPECT_TRUE(sim.WithTerminal([](Terminal& t) { return t.LedOn(); }));
    // LastRequest holds the frame alone, without the two noise bytes in front of it.
    EXPECT_EQ(sim.LastRequest(), kLedOn);
    EXPECT_EQ(sim.FramesReceived(), 1u);

    // A request with a wrong checksum gets no answer.
    Bytes bad = kLedOn;
    // Flips one bit of byte 7, the byte the terminal tests corrupt for a wrong checksum. The line
    // must then stay silent for 150 ms.
    bad[7] ^= 1;
    line.Write(bad);
    EXPECT_TRUE(line.Read(1, 150).empty());
    sim.Stop();
    EXPECT_FALSE(sim.Running());
    sim.Stop(); // twice is harmless
}

TEST(Simulator, MisbehavesAsAsked) {
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Line line(sim.LinePath());
    ASSERT_TRUE(line.ok());
    const Bytes record = RealTimeRecordFrame(1, 0);
    const struct {
        const char* name;
        Faults faults;
        Bytes expected;
    } cases[] = {
        {"split in three", {.splitPieces = 3, .splitGapMs = 10}, kLedReply},
        {"bytes after it",
         {.trailing = {0xDE, 0xAD}},
         [] {
             Bytes b = kLedReply;
             b.insert(b.end(), {0xDE, 0xAD});
             return b;
         }()},
        {"record first",
         {.unsolicitedFirst = true, .unsolicitedGapMs = 5},
         [&] {
             Bytes b = record;
             b.insert(b.end(), kLedReply.begin(), kLedReply.end());
             return b;
         }()},
        {"late", {.delayMs = 60}, kLedReply},
        {"never", {.silent = true}, {}},
    };
    for (const auto& c : cases) {
        sim.SetFaults(c.faults);
        line.Write(kLedOn);
        // Reading one byte more than expected, with a 300 ms limit, makes any extra trailing byte,
        // or any reply in the silent case, show up as a mismatch.
        EXPECT_EQ(line.Read(c.expected.size() + 1, 300), c.expected) << c.name;
    }
}

TEST(Simulator, StopsPromptlyWithAReplyStillDue) {
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Line line(sim.LinePath());
    sim.SetFaults({.delayMs = 60000});
    line.Write(kLedOn);
    // Waits until the request is in, so Stop meets a reply held back for 60 s.
    while (sim.FramesReceived() == 0)
        usleep(1000);
    sim.Stop(); // would hang for a minute if it waited for the reply
    EXPECT_FALSE(sim.Running());
    // The first Line stays open on the old path; the restart has to provide a fresh one.
    ASSERT_TRUE(sim.Start()) << "and starts again on a fresh line";
    Line again(sim.LinePath());
    sim.ClearFaults();
    again.Write(kLedOn);
    EXPECT_EQ(again.Read(kLedReply.size(), 2000), kLedReply);
}

TEST(Simulator, SendsRecordsOnRequest) {
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Line line(sim.LinePath());
    sim.SendRealTimeRecord();
    // Nine framing bytes surround one 28-byte record, the same sizing as a record download.
    const Bytes got = line.Read(9 + 28, 2000);
    ASSERT_EQ(got.size(), 9u + 28u);
    EXPECT_EQ(got[6], 0x03);
    EXPECT_TRUE(velk::proto::FrameChecksumOk(got.data(), got.size()));
}

} // namespace
