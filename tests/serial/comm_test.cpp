#include "os/os.h"
#include "os/serial_device.h"
#include "pty.h"
#include "serial/comm.h"
#include "velk100.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace velk {
namespace {

struct Report {
    uint32_t msg = 0;
    std::vector<uint8_t> bytes; // WM_SESSION_RXDATA only
    bool zeroTerminated = false;
};

// Stands in for the session window: records what reaches it and frees every
// received block, as the session does when it passes one on.
class SessionWindow {
  public:
    SessionWindow() { wnd_ = os::CreateWindow(&SessionWindow::Proc, this, 0, "STATIC"); }
    ~SessionWindow() {
        os::PumpMessages();
        os::DestroyWindow(wnd_);
    }
    os::Wnd Handle() const { return wnd_; }
    const std::vector<Report>& Reports() const { return reports_; }

    std::vector<Report> Blocks() const {
        std::vector<Report> out;
        for (const Report& r : reports_)
            if (r.msg == WM_SESSION_RXDATA) out.push_back(r);
        return out;
    }
    std::vector<uint8_t> ReceivedBytes() const {
        std::vector<uint8_t> all;
        for (const Report& r : Blocks())
            all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        return all;
    }
    size_t Count(uint32_t msg) const {
        size_t n = 0;
        for (const Report& r : reports_)
            n += r.msg == msg;
        return n;
    }

    // Pumps this thread's messages until `done` holds or timeoutMs passes.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            os::PumpMessages();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            os::WaitMessage(static_cast<int>(left));
        }
    }
    void PumpFor(int ms) {
        PumpUntil([] { return false; }, ms);
    }

  private:
    static intptr_t Proc(os::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx) {
        auto* self = static_cast<SessionWindow*>(ctx);
        Report r;
        r.msg = msg;
        if (msg == WM_SESSION_RXDATA) {
            auto* block = reinterpret_cast<uint8_t*>(lParam);
            EXPECT_GE(os::LocalSize(block), wParam + 1);
            r.bytes.assign(block, block + wParam);
            r.zeroTerminated = block[wParam] == 0;
            os::LocalFree(block);
        }
        self->reports_.push_back(std::move(r));
        return 0;
    }

    os::Wnd wnd_ = 0;
    std::vector<Report> reports_;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF); // includes zero bytes
    return v;
}

class CommTest : public testing::Test {
  protected:
    void SetUp() override { os::SetMessageBoxHandler(&CommTest::OnNotice, &notices_); }
    void TearDown() override {
        comm_.reset();
        os::SetMessageBoxHandler(nullptr, nullptr);
    }

    CComm& Open(uint32_t readInterval = 100, const char* settings = "9600,n,8,0") {
        comm_ = std::make_unique<CComm>(session_.Handle());
        comm_->m_strPort = pty_.DevicePath();
        comm_->m_dwReadInterval = readInterval;
        comm_->ParseSettings(settings);
        EXPECT_EQ(comm_->OpenPort(), 1);
        return *comm_;
    }

    static void OnNotice(const char*, const char*, void* ctx) {
        static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
    }

    std::atomic<int> notices_{0};
    test::Pty pty_;
    SessionWindow session_;
    std::unique_ptr<CComm> comm_;
};

TEST_F(CommTest, WrittenBytesArriveUnchanged) {
    CComm& comm = Open();
    const auto small = Pattern(17, 3);
    const auto full = Pattern(5000);
    EXPECT_EQ(comm.PostWrite(small.data(), static_cast<int32_t>(small.size())), 1);
    EXPECT_EQ(comm.PostWrite(full.data(), static_cast<int32_t>(full.size())), 1);

    auto expected = small;
    expected.insert(expected.end(), full.begin(), full.end());
    EXPECT_EQ(pty_.Read(expected.size(), 5000), expected);
    EXPECT_TRUE(pty_.ReadUntilQuiet(200, 400).empty());
    // The writer reports an empty queue once it has written everything.
    EXPECT_TRUE(session_.PumpUntil([&] { return session_.Count(WM_COMM_TXIDLE) >= 2; }, 2000));
    EXPECT_EQ(notices_.load(), 0);
}

TEST_F(CommTest, WriteRequestsOutOfBoundsAreRefused) {
    auto data = Pattern(5001);
    CComm closed(session_.Handle());
    EXPECT_EQ(closed.PostWrite(data.data(), 10), 0); // never opened

    CComm& comm = Open();
    EXPECT_EQ(comm.PostWrite(data.data(), 5001), 0);
    EXPECT_EQ(comm.PostWrite(data.data(), 0), 0);
    EXPECT_EQ(comm.PostWrite(data.data(), -1), 0);
    EXPECT_EQ(comm.PostWrite(nullptr, 10), 0);
    EXPECT_TRUE(pty_.ReadUntilQuiet(200, 400).empty());

    EXPECT_NE(comm.ClosePort(), 0);
    EXPECT_EQ(comm.PostWrite(data.data(), 10), 0); // closed again
}

TEST_F(CommTest, ReceivedBurstReachesSessionAsOneBlock) {
    Open(); // read interval 100 ms
    const auto burst = Pattern(3000, 1);
    pty_.Write(burst);
    ASSERT_TRUE(session_.PumpUntil([&] { return session_.ReceivedBytes().size() >= 3000; }, 3000));
    session_.PumpFor(300);
    auto blocks = session_.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes, burst);
    EXPECT_TRUE(blocks[0].zeroTerminated);

    // After a quiet spell the next burst is a block of its own.
    const auto second = Pattern(10, 9);
    pty_.Write(second);
    ASSERT_TRUE(session_.PumpUntil([&] { return session_.Blocks().size() >= 2; }, 3000));
    EXPECT_EQ(session_.Blocks()[1].bytes, second);
    EXPECT_TRUE(session_.Blocks()[1].zeroTerminated);
}

TEST_F(CommTest, LongInflowIsCutIntoFullBlocks) {
    Open();
    const auto inflow = Pattern(12000, 5);
    pty_.Write(inflow);
    ASSERT_TRUE(session_.PumpUntil([&] { return session_.ReceivedBytes().size() >= 12000; }, 5000));
    EXPECT_EQ(session_.ReceivedBytes(), inflow);
    for (const Report& r : session_.Blocks()) {
        EXPECT_LE(r.bytes.size(), 5000u);
        EXPECT_TRUE(r.zeroTerminated);
    }
}

TEST_F(CommTest, ZeroIntervalHoldsBytesUntilBlockIsFull) {
    Open(0);
    const auto bytes = Pattern(5003, 2);
    pty_.Write({bytes.begin(), bytes.begin() + 4999});
    session_.PumpFor(500);
    EXPECT_TRUE(session_.Blocks().empty());

    pty_.Write({bytes.begin() + 4999, bytes.end()});
    ASSERT_TRUE(session_.PumpUntil([&] { return !session_.Blocks().empty(); }, 3000));
    session_.PumpFor(300);
    ASSERT_EQ(session_.Blocks().size(), 1u);
    EXPECT_EQ(session_.Blocks()[0].bytes,
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5000));
}

// A pseudo-terminal always reports 8 data bits without parity, but keeps the
// speed, the stop bits and the parity kind.
TEST_F(CommTest, LineIsSetUpFromTheSettings) {
    struct Case {
        const char* settings;
        tcflag_t cflag; // under CSTOPB | PARODD | CMSPAR
        speed_t speed;
    };
    const Case cases[] = {
        {"115200,n,8,0", 0, B115200},
        {"9600,e,7,1", CSTOPB, B9600}, // one and a half stop bits: two
        {"2400,m,5,2", CSTOPB | PARODD | CMSPAR, B2400},
        {"19200,o,3,0", PARODD, B19200}, // data bits out of range: the port still opens
        {"57600,s,8", PARODD, B19200},   // fewer than three commas: nothing changes
    };
    comm_ = std::make_unique<CComm>(session_.Handle());
    comm_->m_strPort = pty_.DevicePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        comm_->ParseSettings(c.settings);
        ASSERT_EQ(comm_->OpenPort(), 1);
        termios t{};
        ASSERT_EQ(tcgetattr(pty_.MasterFd(), &t), 0); // the master reports the device's line
        EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR), c.cflag);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_NE(comm_->ClosePort(), 0);
    }
}

TEST_F(CommTest, OpenAndCloseFollowThePortState) {
    CComm& comm = Open();
    comm.ParseSettings("115200,n,8,0");
    EXPECT_EQ(comm.OpenPort(), 0); // already open: keeps running with the old line
    termios t{};
    ASSERT_EQ(tcgetattr(pty_.MasterFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    const auto bytes = Pattern(8);
    EXPECT_EQ(comm.PostWrite(bytes.data(), 8), 1);
    EXPECT_EQ(pty_.Read(8, 2000), bytes);

    EXPECT_NE(comm.ClosePort(), 0);
    EXPECT_EQ(comm.ClosePort(), 0);
    EXPECT_EQ(comm.OpenPort(), 1); // reopens with the new line
    ASSERT_EQ(tcgetattr(pty_.MasterFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(CommTest, BusyPortDoesNotOpenTwice) {
    Open();
    CComm other(session_.Handle());
    other.m_strPort = pty_.DevicePath();
    EXPECT_EQ(other.OpenPort(), 0);
    EXPECT_NE(comm_->ClosePort(), 0);
    EXPECT_EQ(other.OpenPort(), 1);
}

TEST_F(CommTest, PortsThatAreNoTerminalsFail) {
    char file[] = "/tmp/velk_comm_XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const char* name : {"/dev/null", static_cast<const char*>(file), "/tmp",
                             "/dev/velk-no-such-port", "LPT1", ""}) {
        SCOPED_TRACE(name);
        CComm comm(session_.Handle());
        comm.m_strPort = name;
        EXPECT_EQ(comm.OpenPort(), 0);
        EXPECT_EQ(comm.PostWrite(reinterpret_cast<const uint8_t*>("x"), 1), 0);
        EXPECT_EQ(comm.ClosePort(), 0);
    }
    ::unlink(file);
    EXPECT_EQ(notices_.load(), 0);
}

TEST_F(CommTest, DestroyingAnOpenPortStopsItsThreads) {
    Open();
    // A writer blocked on a full line and a pile of queued requests.
    const auto block = Pattern(5000);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(comm_->PostWrite(block.data(), 5000), 1);
    session_.PumpFor(200);
    comm_.reset();
    // The device is free again: both threads let go of it.
    os::SerialDevice dev;
    EXPECT_TRUE(dev.Open(pty_.DevicePath()));
    EXPECT_EQ(notices_.load(), 0);
}

// Without the fixed pauses: OpenPort returns once both threads serve the
// line, so a request queued at once is written and bytes from the far end
// arrive; ClosePort ends both threads, so the port opens again at once. The
// switch reaches threads already running.
TEST_F(CommTest, WithoutFixedPausesThePortServesAtOnceAndClosesClean) {
    comm_ = std::make_unique<CComm>(session_.Handle());
    comm_->m_strPort = pty_.DevicePath();
    comm_->m_dwReadInterval = 10;
    EXPECT_FALSE(comm_->GetNoFixedPauses());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0 to 2 open without the pauses, round 3 with them; round 2
        // then gives its threads their end pause back, round 3 takes it away.
        comm_->SetNoFixedPauses(round != 3);
        ASSERT_EQ(comm_->OpenPort(), 1);
        comm_->SetNoFixedPauses(round != 2);
        const auto out = Pattern(40, static_cast<uint8_t>(round));
        ASSERT_EQ(comm_->PostWrite(out.data(), static_cast<int32_t>(out.size())), 1);
        EXPECT_EQ(pty_.Read(out.size(), 5000), out);
        const auto in = Pattern(25, static_cast<uint8_t>(100 + round));
        const size_t before = session_.ReceivedBytes().size();
        pty_.Write(in);
        ASSERT_TRUE(session_.PumpUntil(
            [&] { return session_.ReceivedBytes().size() >= before + in.size(); }, 5000));
        const auto all = session_.ReceivedBytes();
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(before), all.end()),
                  in);
        EXPECT_NE(comm_->ClosePort(), 0);
        EXPECT_FALSE(comm_->m_hReaderThread.Running());
        EXPECT_FALSE(comm_->m_hWriterThread.Running());
    }
    EXPECT_EQ(notices_.load(), 0);
}

TEST_F(CommTest, BlocksQueuedForThePortWindowStillReachTheSession) {
    Open();
    const auto bytes = Pattern(64, 4);
    pty_.Write(bytes);
    os::Sleep(600); // the reader posts the block; nobody pumps it yet
    comm_.reset();
    session_.PumpFor(100);
    EXPECT_EQ(session_.ReceivedBytes(), bytes);
}

// The far end of the line goes away while the port is open.
TEST(CommHangup, FarEndHangingUpRaisesTheNotice) {
    std::atomic<int> notices{0};
    os::SetMessageBoxHandler(
        [](const char* text, const char*, void* ctx) {
            EXPECT_STREQ(text, "The I/O operation has been Error beause I/O is Open!");
            static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
        },
        &notices);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string name = ptsname(master);
    // Held open so the line itself stays up until the far end goes.
    const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    {
        SessionWindow session;
        CComm comm(session.Handle());
        comm.m_strPort = name;
        ASSERT_EQ(comm.OpenPort(), 1);
        const uint8_t last[] = {'b', 'y', 'e'};
        ASSERT_EQ(::write(master, last, sizeof last), 3);
        // Bytes still unread when the far end hangs up are dropped by the
        // line, so hang up only once the session has them.
        ASSERT_TRUE(session.PumpUntil([&] { return session.ReceivedBytes().size() >= 3; }, 3000));
        ::close(master);

        ASSERT_TRUE(session.PumpUntil([&] { return session.Count(WM_COMM_IOERROR) >= 1; }, 3000));
        EXPECT_EQ(session.ReceivedBytes(), std::vector<uint8_t>(last, last + 3));
        EXPECT_EQ(notices.load(), 1);

        // The line has failed: nothing more is queued, at once, until the port
        // is opened again.
        EXPECT_TRUE(comm.LineFailed());
        const uint8_t more[] = {'?'};
        EXPECT_EQ(comm.PostWrite(more, 1), 0);
        EXPECT_NE(comm.ClosePort(), 0);
        EXPECT_FALSE(comm.LineFailed());
    }
    ::close(slave);
    os::SetMessageBoxHandler(nullptr, nullptr);
}

} // namespace
} // namespace velk
