// A session reads the installation settings file when it opens: valid values
// issue cards with the installation's keys; a malformed value makes the
// commands that need it refuse with 7 and send nothing, reported once by
// message box without any value.
#include "card_setup.h"
#include "serial_rig.h"
#include "session/install_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using velk::test::Bytes;
using velk::test::SerialRig;
using namespace velk;

namespace {

class SettingsSession : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/velk_session_settings_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        VelkSetMessageBoxHandler(&SettingsSession::OnMessageBox, this);
    }
    void TearDown() override {
        rig_.reset();
        VelkSetMessageBoxHandler(nullptr, nullptr);
        unsetenv(kSettingsVariable);
        std::remove(path_.c_str());
    }
    // Writes the settings file and opens a session that reads it.
    void Open(const std::string& text) {
        std::ofstream(path_) << text;
        setenv(kSettingsVariable, path_.c_str(), 1);
        rig_ = std::make_unique<SerialRig>();
        ASSERT_TRUE(rig_->Ready());
    }
    uint32_t Serial() {
        uint8_t sn[6] = {};
        EXPECT_EQ(ReadCardSN(1, sn), VELK_OK);
        return static_cast<uint32_t>(sn[0] | sn[1] << 8 | sn[2] << 16) |
               static_cast<uint32_t>(sn[3]) << 24;
    }
    termsim::MifareCard Card() {
        return rig_->sim.WithTerminal([](termsim::Terminal& t) { return t.Card(); });
    }
    static void OnMessageBox(const char* text, const char*, void* context) {
        static_cast<SettingsSession*>(context)->messages_.emplace_back(text);
    }
    // Every card command that derives keys or uses the parameter-card key.
    std::vector<std::pair<const char*, int32_t>> CardCommands(uint32_t sn) {
        const Bytes record(116, 0);
        Bytes out(116);
        Bytes purse(22, 0);
        const Bytes param(28, 0);
        return {
            {"InitCard", InitCard(1, sn)},
            {"UnInitCard", UnInitCard(1, sn)},
            {"ClearCard", ClearCard(1, sn)},
            {"WriteCard", WriteCard(1, sn, record.data())},
            {"ReadCard", ReadCard(1, sn, out.data())},
            {"WriteWaterBurse", WriteWaterBurse(1, purse.data())},
            {"WriteChargeBurse", WriteChargeBurse(1, purse.data())},
            {"WriteParamCard", WriteParamCard(1, param.data())},
            {"ClearWaterParamCard", ClearWaterParamCard(1)},
        };
    }

    std::string path_;
    std::unique_ptr<SerialRig> rig_;
    std::vector<std::string> messages_;
};

TEST_F(SettingsSession, MalformedKeysRefuseWithSevenAndAreReportedOnceWithoutValues) {
    Open("root_key = 00112233445566778899AABBCCDDEE\n"
         "param_card_key = velkpc\n");
    ASSERT_EQ(messages_.size(), 1u);
    const std::string& text = messages_[0];
    EXPECT_NE(text.find(path_), std::string::npos) << text;
    EXPECT_NE(text.find("\"root_key\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"param_card_key\""), std::string::npos) << text;
    for (const char* value : {"0011", "AABB", "velkpc"})
        EXPECT_EQ(text.find(value), std::string::npos) << text;

    const uint32_t sn = Serial();
    const uint64_t before = rig_->sim.FramesReceived();
    for (const auto& [name, result] : CardCommands(sn))
        EXPECT_EQ(result, VELK_OUT_OF_RANGE) << name;
    rig_->Pump(20);
    EXPECT_EQ(rig_->sim.FramesReceived(), before) << "nothing sent";
    EXPECT_EQ(messages_.size(), 1u) << "reported once";

    // A root key given by the host replaces the broken one; the
    // parameter-card key has no such export and stays refused.
    uint8_t transport[16];
    std::fill(std::begin(transport), std::end(transport), 0xFF);
    const uint8_t root[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(SetCardRootKey(transport, root), VELK_OK);
    EXPECT_EQ(InitCard(1, sn), VELK_OK);
    EXPECT_EQ(WriteParamCard(1, Bytes(28, 0).data()), VELK_OUT_OF_RANGE);
}

TEST_F(SettingsSession, AMalformedConstantIsNotMendedByARootKey) {
    Open("cb = C\n");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("\"cb\""), std::string::npos) << messages_[0];
    uint8_t keys[16];
    std::fill(std::begin(keys), std::end(keys), 0xFF);
    ASSERT_EQ(SetCardRootKey(keys, keys), VELK_OK);
    const uint32_t sn = Serial();
    const uint64_t before = rig_->sim.FramesReceived();
    EXPECT_EQ(InitCard(1, sn), VELK_OUT_OF_RANGE);
    EXPECT_EQ(rig_->sim.FramesReceived(), before);
    EXPECT_EQ(WriteParamCard(1, Bytes(28, 0).data()), VELK_OK) << "needs no constant";
}

TEST_F(SettingsSession, ValidSettingsIssueCardsWithTheInstallationsKeys) {
    Open("# site keys\n"
         "ca = 11\n"
         "cb = 22\n"
         "root_key = 0123456789ABCDEF FEDCBA9876543210\n"
         "param_card_key = 71 77 65 72 74 7A\n");
    EXPECT_TRUE(messages_.empty());
    const InstallSettings settings = LoadInstallSettingsFile(path_);
    const auto site = termsim::Installation::FromSettings(settings);
    const auto builtIn = termsim::Installation::FromSettings(InstallSettings{});
    const uint32_t sn = Serial();
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    const termsim::MifareCard card = Card();
    for (uint8_t s = 1; s <= 5; ++s) {
        EXPECT_EQ(termsim::SectorStateOf(card, site, s), termsim::SectorState::Issued) << +s;
        EXPECT_EQ(termsim::SectorStateOf(card, builtIn, s), termsim::SectorState::Other) << +s;
    }
    ASSERT_EQ(WriteParamCard(1, Bytes(28, 0).data()), VELK_OK);
    const auto trailer = Card().Raw(3);
    EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), Bytes({'q', 'w', 'e', 'r', 't', 'z'}));
}

} // namespace
