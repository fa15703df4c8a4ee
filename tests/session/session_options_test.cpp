// Session options: the settings file's switches, the run-time functions, and
// the session's memory of the frames it assembled (which tells a frame a host
// posts back as a duplicate).
#include "host_window.h"
#include "session/install_settings.h"
#include "session/reply_assembly.h"
#include "velk100.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velk;
using velk::test::HostWindow;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SessionOptionSettings, SwitchesReadAsZeroOneOnOff) {
    struct Case {
        const char* text;
        int replyAssembly, frameEndDelivery;
    } cases[] = {
        {"", 0, 0},
        {"reply_assembly = on\nframe_end_delivery = ON", 1, 1},
        {"Reply_Assembly=1 # comment\nframe_end_delivery = 0", 1, 0},
        {"reply_assembly = Off\nframe_end_delivery = 1\r\n", 0, 1},
    };
    for (const Case& c : cases) {
        const InstallSettings s = ParseInstallSettings(c.text);
        EXPECT_TRUE(s.problems.empty()) << c.text;
        EXPECT_EQ(s.On(Setting::ReplyAssembly), c.replyAssembly == 1) << c.text;
        EXPECT_EQ(s.On(Setting::FrameEndDelivery), c.frameEndDelivery == 1) << c.text;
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
    };
    for (const Case& c : cases) {
        InstallSettings s = ParseInstallSettings(c.text);
        EXPECT_FALSE(s.On(Setting::ReplyAssembly)) << c.text;
        EXPECT_EQ(s.malformed, InstallSettings::Bit(Setting::ReplyAssembly)) << c.text;
        ASSERT_EQ(s.problems.size(), 1u) << c.text;
        EXPECT_EQ(s.problems[0].kind, c.kind) << c.text;
        s.source = "/etc/velk.conf";
        const std::string report = DescribeSettingsProblems(s);
        EXPECT_NE(report.find("setting \"reply_assembly\""), std::string::npos) << report;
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
    EXPECT_EQ(VelkSetSessionOption(3, 1), 0);
    EXPECT_EQ(VelkGetSessionOption(3), -1);
    EXPECT_EQ(Options(), std::make_pair(0, 1));
    // A new session starts from the settings again.
    CloseVelk();
    ASSERT_EQ(OpenVelk(host_.Handle(), 0), 1);
    EXPECT_EQ(Options(), std::make_pair(0, 0));
    // A network session has no serial options.
    CloseVelk();
    ASSERT_EQ(OpenVelk(host_.Handle(), 1), 1);
    EXPECT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 0);
    EXPECT_EQ(Options(), std::make_pair(-1, -1));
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
