// A session reads the installation settings file when it opens: valid values
// issue cards with the installation's keys; a malformed value makes the
// commands that need it refuse with 7 and send nothing, reported once by
// message box without any value; a file that cannot be used leaves no key at
// all (never the built-in ones).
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

// Opens a serial session per test, with VELK100_SETTINGS pointing at a temporary file, and checks
// what the session does with that file. Message boxes are collected into messages_ through the
// handler installed in SetUp. CardCommands runs the card commands in one batch, and the
// simulator's frame count shows whether anything reached the line. Open or OpenWith must come
// before Serial, Card or CardCommands, since rig_ is created only there. TearDown resets rig_
// before it removes the handler, the variable and the file.
class SettingsSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the six X's in place, so name holds the created file's path afterwards;
        // only the path is kept and the descriptor is closed.
        char name[] = "/tmp/velk_session_settings_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        // this is passed as the context, so the static OnMessageBox can append to this fixture's
        // messages_.
        VelkSetMessageBoxHandler(&SettingsSession::OnMessageBox, this);
    }
    void TearDown() override {
        // The session is closed first, while the handler it may call is still installed.
        rig_.reset();
        VelkSetMessageBoxHandler(nullptr, nullptr);
        unsetenv(kSettingsVariable);
        std::remove(path_.c_str());
    }
    // Writes the settings file and opens a session that reads it.
    void Open(const std::string& text) {
        // Binary mode writes the text byte for byte, so a byte-order mark or unusual bytes reach
        // the session's reader as given.
        std::ofstream(path_, std::ios::binary) << text;
        OpenWith(path_);
    }
    // Opens a session with VELK100_SETTINGS set to this value.
    void OpenWith(const std::string& variable) {
        // The variable is set before the rig is made, because the session reads the settings when
        // it opens.
        setenv(kSettingsVariable, variable.c_str(), 1);
        rig_ = std::make_unique<SerialRig>();
        ASSERT_TRUE(rig_->Ready());
    }
    uint32_t Serial() {
        uint8_t sn[6] = {};
        EXPECT_EQ(ReadCardSN(1, sn), VELK_OK);
        // Only the first four of the six bytes form the number, low byte first. sn[3] is widened
        // to uint32_t before the shift by 24, because in int that shift could reach the sign bit.
        return static_cast<uint32_t>(sn[0] | sn[1] << 8 | sn[2] << 16) |
               static_cast<uint32_t>(sn[3]) << 24;
    }
    termsim::MifareCard Card() {
        // Returns a copy of the simulated card taken inside WithTerminal.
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
        // A braced initialiser list evaluates its elements in order, so the commands run in the
        // order listed, InitCard first, and each result is taken as it comes back.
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

// A well-formed file: a comment line, both constants, a 16-byte root key in two groups of hex
// digits, and a six-byte parameter-card key written with spaces between bytes.
const std::string kSite = "# site keys\n"
                          "ca = 11\n"
                          "cb = 22\n"
                          "root_key = 0123456789ABCDEF FEDCBA9876543210\n"
                          "param_card_key = 71 77 65 72 74 7A\n";

TEST_F(SettingsSession, MalformedKeysRefuseWithSevenAndAreReportedOnceWithoutValues) {
    // The root key here has 15 bytes and the parameter-card key is not hex digits, so both are
    // malformed while ca and cb are valid.
    Open("ca = 11\ncb = 22\n"
         "root_key = 00112233445566778899AABBCCDDEE\n"
         "param_card_key = velkpc\n");
    ASSERT_EQ(messages_.size(), 1u);
    const std::string& text = messages_[0];
    EXPECT_NE(text.find(path_), std::string::npos) << text;
    EXPECT_NE(text.find("\"root_key\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"param_card_key\""), std::string::npos) << text;
    // Fragments of both bad values must be absent from the message.
    for (const char* value : {"0011", "AABB", "velkpc"})
        EXPECT_EQ(text.find(value), std::string::npos) << text;

    const uint32_t sn = Serial();
    const uint64_t before = rig_->sim.FramesReceived();
    for (const auto& [name, result] : CardCommands(sn))
        EXPECT_EQ(result, VELK_OUT_OF_RANGE) << name;
    // Pump gives the line time to carry any frame that was sent, so an unchanged count means none
    // was.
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
    // Only cb is malformed; every other line matches kSite.
    Open("ca = 11\ncb = C\nroot_key = 0123456789ABCDEF FEDCBA9876543210\n"
         "param_card_key = 71 77 65 72 74 7A\n");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("\"cb\""), std::string::npos) << messages_[0];
    uint8_t keys[16];
    std::fill(std::begin(keys), std::end(keys), 0xFF);
    // After the host sets a root key, cb is still malformed, so InitCard still refuses and sends
    // nothing.
    ASSERT_EQ(SetCardRootKey(keys, keys), VELK_OK);
    const uint32_t sn = Serial();
    const uint64_t before = rig_->sim.FramesReceived();
    EXPECT_EQ(InitCard(1, sn), VELK_OUT_OF_RANGE);
    EXPECT_EQ(rig_->sim.FramesReceived(), before);
    // The parameter-card key from the file is valid and WriteParamCard needs neither constant, so
    // it succeeds.
    EXPECT_EQ(WriteParamCard(1, Bytes(28, 0).data()), VELK_OK) << "needs no constant";
}

TEST_F(SettingsSession, ValidSettingsIssueCardsWithTheInstallationsKeys) {
    // Also behind a UTF-8 byte-order mark, as some editors write it.
    Open("\xEF\xBB\xBF" + kSite);
    EXPECT_TRUE(messages_.empty());
    const InstallSettings settings = LoadInstallSettingsFile(path_);
    const auto site = termsim::Installation::FromSettings(settings);
    // Default InstallSettings give the built-in keys, used to show that the issued sectors do not
    // open with them.
    const auto builtIn = termsim::Installation::FromSettings(InstallSettings{});
    const uint32_t sn = Serial();
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    const termsim::MifareCard card = Card();
    for (uint8_t s = 1; s <= 5; ++s) {
        // The unary plus makes the sector print as a number rather than as a character.
        EXPECT_EQ(termsim::SectorStateOf(card, site, s), termsim::SectorState::Issued) << +s;
        EXPECT_EQ(termsim::SectorStateOf(card, builtIn, s), termsim::SectorState::Other) << +s;
    }
    ASSERT_EQ(WriteParamCard(1, Bytes(28, 0).data()), VELK_OK);
    const auto trailer = Card().Raw(3);
    // The first six bytes of the trailer, key A, must equal param_card_key from kSite.
    EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), Bytes({'q', 'w', 'e', 'r', 't', 'z'}));
}

// Once VELK100_SETTINGS is set, a file that cannot be used gives no key at
// all: every card command refuses with 7 and sends nothing, and says why,
// naming the file (and the line where there is one).
TEST_F(SettingsSession, AFileThatCannotBeUsedLeavesNoKey) {
    const std::string kRootLine = "root_key = 0123456789ABCDEF FEDCBA9876543210\n";
    // variable is the VELK100_SETTINGS value, with {file} and {file}.typo replaced by the
    // temporary path below. reason must appear in VelkLastErrorText after every command, and
    // toldAtOpen says whether opening shows a message box.
    struct Case {
        const char* name;
        std::string variable; // "{file}": the file written with `text`
        std::string text;
        std::string reason; // in VelkLastErrorText
        bool toldAtOpen;
    } cases[] = {
        {"a typo in the path", "{file}.typo", "", "cannot be read", true},
        {"a directory", "/tmp", "", "not a regular file", true},
        {"a device", "/dev/null", "", "not a regular file", true},
        {"an empty variable", "", "", "VELK100_SETTINGS is set but names no file", true},
        {"UTF-16 with its mark", "{file}",
         std::string("\xFF\xFE", 2) + "c\0a\0 \0=\0 \0" + "1\0001\0", "line 1: not UTF-8 text",
         true},
        {"a misspelt key name", "{file}",
         "ca = 11\ncb = 22\nrootkey = 0123456789ABCDEF"
         "FEDCBA9876543210\nparam_card_key = 717765727478\n",
         "line 3: unknown setting name", true},
        {"a missing key", "{file}", "ca = 11\ncb = 22\n" + kRootLine,
         "\"param_card_key\" is missing", true},
        {"session options only", "{file}", "reply_assembly = on\n", "\"ca\" is missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        // The file is rewritten for every case, including those whose variable names some other
        // path.
        std::ofstream(path_, std::ios::binary) << c.text;
        const std::string variable = c.variable == "{file}.typo" ? path_ + ".typo"
                                     : c.variable == "{file}"    ? path_
                                                                 : c.variable;
        OpenWith(variable);
        // The file with only session options opens without a message box but still leaves no key,
        // so its reason appears only in the commands' error text.
        ASSERT_EQ(messages_.size(), c.toldAtOpen ? 1u : 0u);
        if (c.toldAtOpen) {
            EXPECT_NE(messages_[0].find(variable), std::string::npos) << messages_[0];
        }
        const uint32_t sn = Serial();
        const uint64_t before = rig_->sim.FramesReceived();
        for (const auto& [name, result] : CardCommands(sn)) {
            EXPECT_EQ(result, VELK_OUT_OF_RANGE) << name;
            const std::string why = VelkLastErrorText();
            // After each command the error text must name the file and the reason, and must never
            // contain the root key's leading digits.
            EXPECT_NE(why.find(variable), std::string::npos) << name << ": " << why;
            EXPECT_NE(why.find(c.reason), std::string::npos) << name << ": " << why;
            EXPECT_EQ(why.find("0123"), std::string::npos) << why;
        }
        rig_->Pump(20);
        EXPECT_EQ(rig_->sim.FramesReceived(), before) << "nothing sent";
        // Closing the session here lets the next case's OpenWith open a new one that reads its own
        // file.
        rig_.reset();
    }
}

TEST_F(SettingsSession, SessionOptionsOfAFileWithoutKeysStillApply) {
    Open("reply_assembly = on\n");
    EXPECT_TRUE(messages_.empty());
    // reply_assembly is applied even though the file gives no key at all.
    EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY), 1);
    EXPECT_EQ(InitCard(1, Serial()), VELK_OUT_OF_RANGE);
}

} // namespace
