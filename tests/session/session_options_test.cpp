// Session options: the settings file's switches, the run-time functions, the
// session without fixed pauses (serial and server mode), and the session's
// memory of the frames it assembled (which tells a frame a host posts back as
// a duplicate).
#include "host_window.h"
#include "pty.h"
#include "serial/comm.h"
#include "session/datagram.h"
#include "session/install_settings.h"
#include "session/reply_assembly.h"
#include "velk100.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velk;
using velk::test::HostWindow;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SessionOptionSettings, SwitchesReadAsZeroOneOnOff) {
    struct Case {
        const char* text;
        int replyAssembly, frameEndDelivery, noFixedPauses;
    } cases[] = {
        {"", 0, 0, 0},
        {"reply_assembly = on\nframe_end_delivery = ON", 1, 1, 0},
        {"Reply_Assembly=1 # comment\nframe_end_delivery = 0", 1, 0, 0},
        {"reply_assembly = Off\nframe_end_delivery = 1\r\n", 0, 1, 0},
        {"no_fixed_pauses = on", 0, 0, 1},
        {"NO_FIXED_PAUSES=1 # comment", 0, 0, 1},
        {"no_fixed_pauses = off\nreply_assembly = 1", 1, 0, 0},
    };
    for (const Case& c : cases) {
        const InstallSettings s = ParseInstallSettings(c.text);
        EXPECT_TRUE(s.problems.empty()) << c.text;
        EXPECT_EQ(s.On(Setting::ReplyAssembly), c.replyAssembly == 1) << c.text;
        EXPECT_EQ(s.On(Setting::FrameEndDelivery), c.frameEndDelivery == 1) << c.text;
        EXPECT_EQ(s.On(Setting::NoFixedPauses), c.noFixedPauses == 1) << c.text;
    }
}

TEST(SessionOptionSettings, AMalformedSwitchStaysOffAndIsReported) {
    struct Case {
        const char* text;
        SettingsProblem::Kind kind;
    } cases[] = {
        {"reply_assembly = yes", SettingsProblem::Malformed},
        {"reply_assembly = 2", SettingsProblem::Malformed},
        {"reply_assembly = on off", SettingsProblem::Malformed},
        {"reply_assembly =", SettingsProblem::Malformed},
        {"reply_assembly on", SettingsProblem::NotASetting},
        {"reply_assembly = on\nreply_assembly = on", SettingsProblem::Duplicate},
        {"no_fixed_pauses = yes", SettingsProblem::Malformed},
        {"no_fixed_pauses", SettingsProblem::NotASetting},
        {"no_fixed_pauses = 1\nno_fixed_pauses = 1", SettingsProblem::Duplicate},
    };
    for (const Case& c : cases) {
        InstallSettings s = ParseInstallSettings(c.text);
        const std::string text = c.text;
        const Setting setting =
            text.rfind("reply_assembly", 0) == 0 ? Setting::ReplyAssembly : Setting::NoFixedPauses;
        EXPECT_FALSE(s.On(setting)) << c.text;
        EXPECT_EQ(s.malformed, InstallSettings::Bit(setting)) << c.text;
        ASSERT_EQ(s.problems.size(), 1u) << c.text;
        EXPECT_EQ(s.problems[0].kind, c.kind) << c.text;
        s.source = "/etc/velk.conf";
        const std::string report = DescribeSettingsProblems(s);
        EXPECT_NE(report.find(std::string("setting \"") + SettingInfoOf(setting).name + "\""),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("the option stays off"), std::string::npos) << report;
        EXPECT_EQ(report.find("return 7"), std::string::npos) << report;
    }
}

class SessionOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/velk_options_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        VelkSetMessageBoxHandler(&SessionOptions::OnMessageBox, this);
    }
    void TearDown() override {
        CloseVelk();
        VelkSetMessageBoxHandler(nullptr, nullptr);
        unsetenv(kSettingsVariable);
        std::remove(path_.c_str());
    }
    void UseSettings(const std::string& text) {
        std::ofstream(path_) << text;
        setenv(kSettingsVariable, path_.c_str(), 1);
    }
    static void OnMessageBox(const char* text, const char*, void* context) {
        static_cast<SessionOptions*>(context)->messages_.emplace_back(text);
    }
    static std::pair<int, int> Options() {
        return {VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY),
                VelkGetSessionOption(VELK_OPTION_FRAME_END_DELIVERY)};
    }

    HostWindow host_;
    std::string path_;
    std::vector<std::string> messages_;
};

TEST_F(SessionOptions, OffByDefaultAndSetAtRunTime) {
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 0); // no session
    EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY), -1);
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    EXPECT_EQ(Options(), std::make_pair(0, 0));
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 1);
    EXPECT_EQ(Options(), std::make_pair(1, 0));
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1), 1);
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 0), 1);
    EXPECT_EQ(Options(), std::make_pair(0, 1));
    // Values other than 0 and 1, and unknown options, are refused.
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 2), 0);
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, -1), 0);
    EXPECT_EQ(VelkSetSessionOption(0, 1), 0);
    EXPECT_EQ(VelkSetSessionOption(4, 1), 0);
    EXPECT_EQ(VelkGetSessionOption(0), -1);
    EXPECT_EQ(VelkGetSessionOption(4), -1);
    EXPECT_EQ(Options(), std::make_pair(0, 1));
    // A new session starts from the settings again.
    CloseVelk();
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    EXPECT_EQ(Options(), std::make_pair(0, 0));
    // A network session has no serial options.
    CloseVelk();
    ASSERT_EQ(OpenVelk(host_.Handle(), 1), 1);
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 0);
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1), 0);
    EXPECT_EQ(Options(), std::make_pair(-1, -1));
}

// The one option every session has, set and refused like the others.
TEST_F(SessionOptions, NoFixedPausesInEverySession) {
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1), 0); // no session
    EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), -1);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(OpenVelk(host_.Handle(), mode), 1);
        EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 0);
        EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1), 1);
        EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 1);
        for (int bad : {2, -1, 0x101})
            EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, bad), 0) << bad;
        EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 1);
        EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 0), 1);
        EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 0);
        CloseVelk();
    }
}

TEST_F(SessionOptions, TheSettingsFileSwitchesNoFixedPausesOnInEverySession) {
    UseSettings("no_fixed_pauses = on\n");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(OpenVelk(host_.Handle(), mode), 1);
        EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 1);
        if (mode == 0) {
            EXPECT_EQ(Options(), std::make_pair(0, 0));
        }
        CloseVelk();
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SessionOptions, TheSettingsFileSwitchesThemOn) {
    UseSettings("reply_assembly = on\nframe_end_delivery = 1\n");
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    EXPECT_EQ(Options(), std::make_pair(1, 1));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SessionOptions, AMalformedSwitchLeavesItOffAndIsReportedOnce) {
    UseSettings("reply_assembly = maybe\nframe_end_delivery = on\n");
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    EXPECT_EQ(Options(), std::make_pair(0, 1));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("line 1: setting \"reply_assembly\" is malformed"),
              std::string::npos)
        << messages_[0];
    EXPECT_EQ(messages_[0].find("maybe"), std::string::npos) << messages_[0];
}

Bytes Frame(uint8_t command, uint8_t data) {
    return {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, command, data, static_cast<uint8_t>(command + data),
            0x00};
}

// Threads of this process now. Call TasksBaseline for the count to come back to.
size_t Tasks() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The thread count before a test starts threads: a thread started and ended
// first, so helper threads the runtime starts with the first thread (as
// ThreadSanitizer does) are already counted.
size_t TasksBaseline() {
    std::thread([] {}).join();
    return Tasks();
}

// True once the process has `count` threads again; the bound only catches a
// thread that never ends (a joined thread may linger in /proc for a moment).
bool TasksBecome(size_t count) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Tasks() != count) {
        if (std::chrono::steady_clock::now() > guard) return false;
        usleep(1000);
    }
    return true;
}

// A TCP port nothing listens on now; 0 when none was had.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t size = sizeof a;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    if (fd >= 0) close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// True when a TCP connection to the port on loopback is made.
bool Connects(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// True when this process can listen on the port itself (no one else does).
bool CanListen(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool ok =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Without the fixed pauses the port serves at once: a write right after
// StartComm reaches the line, the far end's bytes reach the host, and StopComm
// leaves no thread behind, so StartComm can follow at once.
TEST_F(SessionOptions, WithoutFixedPausesTheSerialPortServesAtOnceAndStopsClean) {
    test::Pty pty;
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1), 1);
    ASSERT_EQ(VelkGetSessionOption(VELK_OPTION_NO_FIXED_PAUSES), 1);
    SetReadIntervalTime(10);
    const size_t tasks = TasksBaseline();
    for (uint8_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "115200,n,8,0"), 1);
        const Bytes out = Frame(0x06, round);
        ASSERT_EQ(WriteCommData(out.data(), static_cast<int32_t>(out.size())), 1);
        EXPECT_EQ(pty.Read(out.size(), 5000), out);
        const Bytes in = Frame(0x07, round);
        host_.Clear();
        pty.Write(in);
        EXPECT_EQ(host_.WaitHostBytes(in.size(), 5000), in);
        EXPECT_EQ(StopComm(), 1);
        EXPECT_TRUE(TasksBecome(tasks)) << Tasks() << " threads, " << tasks << " before";
    }
}

// Server mode without its pauses: it listens when StartServerListen returns,
// and StopServerListen leaves no thread and frees the port.
TEST_F(SessionOptions, WithoutFixedPausesServerModeListensAtOnceAndStopsClean) {
    ASSERT_EQ(OpenVelk(host_.Handle(), 1), 1);
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1), 1);
    const size_t tasks = TasksBaseline();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint16_t port = FreePort();
        ASSERT_NE(port, 0);
        ASSERT_EQ(StartServerListen(0, port), 1);
        EXPECT_TRUE(Connects(port));
        StopServerListen();
        EXPECT_TRUE(TasksBecome(tasks)) << Tasks() << " threads, " << tasks << " before";
        EXPECT_TRUE(CanListen(port));
    }
    host_.PumpFor(10); // what the accept thread posted is freed
}

// The memory of found frames: each found frame matches one frame posted back,
// in order; frames found before a match are given up; what was never found
// (or was matched already) is no duplicate.
TEST(ReplyAssemblyMemory, MatchesEachFoundFrameOnce) {
    ReplyAssembly a;
    std::vector<Bytes> found;
    const Bytes stream = [] {
        Bytes s;
        for (const Bytes& f : {Frame(0x06, 1), Frame(0x07, 2), Frame(0x06, 1), Frame(0x08, 3)})
            s.insert(s.end(), f.begin(), f.end());
        return s;
    }();
    a.Feed(stream.data(), stream.size(),
           [&](const uint8_t* f, size_t size) { found.emplace_back(f, f + size); });
    ASSERT_EQ(found.size(), 4u);

    const Bytes never = Frame(0x09, 9);
    EXPECT_FALSE(a.TakeDuplicate(never.data(), never.size()));
    EXPECT_TRUE(a.TakeDuplicate(found[0].data(), found[0].size()));
    // Equal bytes found twice match twice, then no more.
    EXPECT_TRUE(a.TakeDuplicate(found[2].data(), found[2].size())); // gives up found[1]
    EXPECT_FALSE(a.TakeDuplicate(found[2].data(), found[2].size()));
    EXPECT_FALSE(a.TakeDuplicate(found[1].data(), found[1].size()));
    EXPECT_FALSE(a.TakeDuplicate(found[3].data(), found[3].size() - 1)); // another size
    EXPECT_TRUE(a.TakeDuplicate(found[3].data(), found[3].size()));
    a.Feed(found[0].data(), found[0].size(), [](const uint8_t*, size_t) {});
    a.Reset();
    EXPECT_FALSE(a.TakeDuplicate(found[0].data(), found[0].size()));
    EXPECT_FALSE(a.TakeDuplicate(nullptr, 0));
}

// A host that never posts back: the memory keeps the latest frames only.
TEST(ReplyAssemblyMemory, KeepsTheLatestFramesOnly) {
    ReplyAssembly a;
    for (size_t i = 0; i < ReplyAssembly::kRemembered + 10; ++i) {
        const Bytes f = Frame(0x07, static_cast<uint8_t>(i));
        a.Feed(f.data(), f.size(), [](const uint8_t*, size_t) {});
    }
    const Bytes oldest = Frame(0x07, 0);
    const Bytes latest = Frame(0x07, static_cast<uint8_t>(ReplyAssembly::kRemembered + 9));
    EXPECT_FALSE(a.TakeDuplicate(oldest.data(), oldest.size()));
    EXPECT_TRUE(a.TakeDuplicate(latest.data(), latest.size()));
}

} // namespace
