// The settings file parser and loader: values, every kind of problem, and a
// report that names file, line and setting but never shows a value.
#include "session/install_settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velk;
using Bytes = std::vector<uint8_t>;

namespace {

// The 32 hex digits give a 16-byte root key; the last byte, 0xFF, is checked after loading from a
// file.
const char* kRoot = "00112233445566778899AABBCCDDEEFF";
// This mask holds the four key settings; a problem that spoils every key sets exactly these bits
// in malformed.
const uint32_t kKeys = InstallSettings::Bit(Setting::CA) | InstallSettings::Bit(Setting::CB) |
                       InstallSettings::Bit(Setting::RootKey) |
                       InstallSettings::Bit(Setting::ParamCardKey);
const std::string kSite =
    "ca = 11\ncb = 22\nroot_key = " + std::string(kRoot) + "\nparam_card_key = 717765727478\n";

// Turns a fixed-size array member into a vector so that gtest can compare and print it.
template <size_t N> Bytes B(const uint8_t (&a)[N]) {
    return Bytes(a, a + N);
}

TEST(InstallSettings, EmptyTextKeepsTheDefaults) {
    // Empty text is valid for the parser on its own: no problems, nothing marked malformed and
    // every value at its default.
    const InstallSettings s = ParseInstallSettings("");
    const SettingValues d = DefaultSettingValues();
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.malformed, 0u);
    EXPECT_EQ(B(s.values.rootKey), B(d.rootKey));
    EXPECT_EQ(B(s.values.paramCardKey), Bytes({'v', 'e', 'l', 'k', 'p', 'c'}));
    // The two default single-byte values differ.
    EXPECT_NE(d.ca[0], d.cb[0]);
}

TEST(InstallSettings, ReadsEveryValue) {
    // This covers a comment line, CRLF endings, a blank line, leading spaces, names in any case,
    // '=' with or without spaces, a trailing '#' comment, spaces between hex groups of a key, and
    // a last line with no newline.
    const std::string text = "# an installation\r\n"
                             "\n"
                             "  CA = 5a   # trailing comment\r\n"
                             "cb=C3\n"
                             "root_key = 0011223344556677 8899AABBCCDDEEFF\n"
                             "Param_Card_Key = 71 77 65 72 74 7A"; // no final newline
    const InstallSettings s = ParseInstallSettings(text);
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.values.ca[0], 0x5A);
    EXPECT_EQ(s.values.cb[0], 0xC3);
    EXPECT_EQ(B(s.values.rootKey), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                          0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(B(s.values.paramCardKey), Bytes({'q', 'w', 'e', 'r', 't', 'z'}));
    for (Setting id : {Setting::CA, Setting::CB, Setting::RootKey, Setting::ParamCardKey})
        EXPECT_TRUE(s.Usable(id));
}

TEST(InstallSettings, AMalformedValueLeavesItsSettingUnusable) {
    struct Case {
        const char* text;
        Setting setting;
        SettingsProblem::Kind kind;
        size_t line;
    } cases[] = {
        {"ca = 5", Setting::CA, SettingsProblem::Malformed, 1},
        {"ca = 5A5A", Setting::CA, SettingsProblem::Malformed, 1},
        {"cb = G1", Setting::CB, SettingsProblem::Malformed, 1},
        {"cb =", Setting::CB, SettingsProblem::Malformed, 1},
        {"\nroot_key = 00112233445566778899AABBCCDDEE", Setting::RootKey,
         SettingsProblem::Malformed, 2},
        {"root_key = 0x00112233445566778899AABBCCDDEE", Setting::RootKey,
         SettingsProblem::Malformed, 1},
        {"param_card_key = velkpc", Setting::ParamCardKey, SettingsProblem::Malformed, 1},
        {"param_card_key 717765727478", Setting::ParamCardKey, SettingsProblem::NotASetting, 1},
        {"ca = 11\nca = 11", Setting::CA, SettingsProblem::Duplicate, 2},
    };
    for (const Case& c : cases) {
        const InstallSettings s = ParseInstallSettings(c.text);
        EXPECT_FALSE(s.Usable(c.setting)) << c.text;
        // Only the affected setting's bit is set, so one bad line never makes the other settings
        // unusable.
        EXPECT_EQ(s.malformed, InstallSettings::Bit(c.setting)) << c.text;
        ASSERT_EQ(s.problems.size(), 1u) << c.text;
        EXPECT_EQ(s.problems[0].kind, c.kind) << c.text;
        EXPECT_EQ(s.problems[0].line, c.line) << c.text;
        // hasSetting is true in every case because each line begins with a known name.
        EXPECT_TRUE(s.problems[0].hasSetting) << c.text;
    }
}

// A number: decimal within its range; anything else is reported and the
// default holds.
TEST(InstallSettings, ServerMaxConnectionsIsADecimalInRangeElseTheDefault) {
    // 256 is the value when the setting is absent.
    EXPECT_EQ(ParseInstallSettings("").Number(Setting::ServerMaxConnections), 256u);
    // The cases show the accepted range is 1 to 4096, read as decimal even with leading zeros.
    // Zero, 4097, an overflowing number, a sign, hex, two numbers, an empty value and a duplicate
    // line are each reported, and the default 256 is kept.
    struct Case {
        const char* text;
        uint32_t value;
        bool reported;
    } cases[] = {
        {"server_max_connections = 1", 1, false},
        {"SERVER_MAX_CONNECTIONS=4096  # most", 4096, false},
        {"server_max_connections = 0300", 300, false}, // decimal, not octal
        {"server_max_connections = 0", 256, true},
        {"server_max_connections = 4097", 256, true},
        {"server_max_connections = 99999999999", 256, true},
        {"server_max_connections = -5", 256, true},
        {"server_max_connections = 0x100", 256, true},
        {"server_max_connections = 12 34", 256, true},
        {"server_max_connections =", 256, true},
        {"server_max_connections = 8\nserver_max_connections = 9", 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InstallSettings s = ParseInstallSettings(c.text);
        EXPECT_EQ(s.Number(Setting::ServerMaxConnections), c.value);
        EXPECT_EQ(!s.problems.empty(), c.reported);
        // Giving a source lets DescribeSettingsProblems build a full report, and every reported
        // case must quote the setting's name.
        s.source = "velk.conf";
        if (c.reported) {
            EXPECT_NE(DescribeSettingsProblems(s).find("\"server_max_connections\""),
                      std::string::npos);
        }
    }
}

TEST(InstallSettings, UnknownNamesAndStrayLinesMakeEveryKeyUnusable) {
    // After the complete kSite come four lines. reply_assembly is a valid option, and root_kye is
    // an unknown name. "just some words" has neither '=' nor a known name, so it is NotASetting
    // with no setting. "= 12" has an empty name, which counts as unknown.
    const InstallSettings s = ParseInstallSettings(
        kSite + "reply_assembly = on\nroot_kye = " + kRoot + "\njust some words\n= 12\n");
    EXPECT_EQ(s.malformed, kKeys);
    EXPECT_TRUE(s.On(Setting::ReplyAssembly)) << "the session options still apply";
    // There are three problems, not four, because the reply_assembly line is valid; an unknown
    // name spoils every key but leaves the options in effect.
    ASSERT_EQ(s.problems.size(), 3u);
    EXPECT_EQ(s.problems[0].kind, SettingsProblem::UnknownName);
    EXPECT_EQ(s.problems[1].kind, SettingsProblem::NotASetting);
    // hasSetting is false because the stray line names no setting.
    EXPECT_FALSE(s.problems[1].hasSetting);
    EXPECT_EQ(s.problems[2].kind, SettingsProblem::UnknownName);
}

// A whole file: every key given, in UTF-8 text; otherwise no key is usable.
TEST(InstallSettings, AFileIsUsableForCardsOnlyWithEveryKeyInUtf8) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t malformed;
        std::vector<SettingsProblem::Kind> kinds;
        size_t line; // of the first problem
    } cases[] = {
        {"complete", kSite, 0, {}, 0},
        {"a UTF-8 mark", "\xEF\xBB\xBF" + kSite, 0, {}, 0},
        {"a UTF-8 mark alone", "\xEF\xBB\xBF", kKeys, {4, SettingsProblem::Missing}, 0},
        {"empty", "", kKeys, {4, SettingsProblem::Missing}, 0},
        {"options only", "reply_assembly = on\n", kKeys, {4, SettingsProblem::Missing}, 0},
        {"no param_card_key",
         "ca = 11\ncb = 22\nroot_key = " + std::string(kRoot),
         kKeys,
         {SettingsProblem::Missing},
         0},
        {"a misspelt root_key",
         "ca = 11\ncb = 22\nrootkey = " + std::string(kRoot) + "\nparam_card_key = 717765727478\n",
         kKeys,
         {SettingsProblem::UnknownName, SettingsProblem::Missing},
         3},
        {"UTF-16 LE",
         std::string("\xFF\xFE", 2) + std::string("c\0a\0=\0\x31\0\x31\0", 10),
         ~0u >> (32 - kSettingCount),
         {SettingsProblem::NotText},
         1},
        {"UTF-16 BE",
         std::string("\xFE\xFF", 2) + std::string("\0c\0a\0=\0\x31\0\x31", 10),
         ~0u >> (32 - kSettingCount),
         {SettingsProblem::NotText},
         1},
        {"a NUL byte",
         kSite + std::string("\0", 1),
         ~0u >> (32 - kSettingCount),
         {SettingsProblem::NotText},
         5},
    };
    // ~0u >> (32 - kSettingCount) sets the low kSettingCount bits, one per setting, so in those
    // cases no setting at all is usable.
    for (const Case& c : cases) {
        const InstallSettings s = ParseSettingsFile(c.text);
        EXPECT_EQ(s.malformed, c.malformed) << c.name;
        std::vector<SettingsProblem::Kind> kinds;
        for (const SettingsProblem& p : s.problems)
            kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        if (!s.problems.empty()) {
            EXPECT_EQ(s.problems[0].line, c.line) << c.name;
        }
    }
    // With the mark skipped, the first line still reads as "ca", giving 0x11.
    EXPECT_EQ(ParseSettingsFile("\xEF\xBB\xBF" + kSite).values.ca[0], 0x11);
    // OptionsOnly is true for a file with only session options and false once any key appears.
    EXPECT_TRUE(ParseSettingsFile("reply_assembly = on\n").OptionsOnly());
    EXPECT_FALSE(ParseSettingsFile("ca = 11\n").OptionsOnly());
}

TEST(InstallSettings, AnOversizedFileIsNotUsedAtAll) {
    // kMaxSettingsFile + 1 bytes that are all comment leave size as the only possible problem: the
    // result is TooLarge alone and no key is usable.
    const InstallSettings s = ParseInstallSettings(std::string(kMaxSettingsFile + 1, '#'));
    for (Setting id : {Setting::CA, Setting::CB, Setting::RootKey, Setting::ParamCardKey})
        EXPECT_FALSE(s.Usable(id));
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].kind, SettingsProblem::TooLarge);
}

TEST(InstallSettings, AnyBytesParseWithoutHarm) {
    std::string text;
    // Because 131 is odd, (i * 131 + 7) mod 256 takes every byte value once in each run of 256
    // steps, so the 4096 steps cover each value 16 times, NUL, CR, '=' and '#' included.
    for (int i = 0; i < 4096; ++i)
        text += static_cast<char>((i * 131 + 7) % 256);
    // The explicit length keeps the embedded NULs, which a C-string literal would cut short.
    text += std::string("\0ca = 01\0=\n=\n", 13);
    const InstallSettings s = ParseInstallSettings(text);
    // The only requirement is that the parser returns, having reported something, rather than
    // failing on such input.
    EXPECT_FALSE(s.problems.empty());
}

TEST(InstallSettings, TheReportNamesFileLineAndSettingButNoValue) {
    // Five bad lines: ca with one digit, root_key with 31 digits, an unknown name, param_card_key
    // without '=', and a lone word.
    InstallSettings s =
        ParseInstallSettings("ca = 5\nroot_key = 00112233445566778899AABBCCDDEEF\ndeadbeef = 77\n"
                             "param_card_key 717765727478\ncafe\n");
    s.source = "/etc/velk/site.conf";
    const std::string text = DescribeSettingsProblems(s);
    // Each expectation ties a problem to its line and, where there is one, to the setting's quoted
    // name.
    EXPECT_NE(text.find("/etc/velk/site.conf"), std::string::npos) << text;
    EXPECT_NE(text.find("line 1: setting \"ca\" is malformed"), std::string::npos) << text;
    EXPECT_NE(text.find("line 2: setting \"root_key\""), std::string::npos) << text;
    EXPECT_NE(text.find("line 3: unknown setting name"), std::string::npos) << text;
    EXPECT_NE(text.find("line 4: setting \"param_card_key\""), std::string::npos) << text;
    // The report must contain the text "return 7".
    EXPECT_NE(text.find("return 7"), std::string::npos) << text;
    // Each string is a fragment of a value from the text above; none may appear, so the report
    // carries names and lines only.
    for (const char* value : {"0011", "EEF", "deadbeef", "7177", "cafe", "77"})
        EXPECT_EQ(text.find(value), std::string::npos) << value << " in " << text;
    // A text with no problems gives an empty report.
    EXPECT_EQ(DescribeSettingsProblems(ParseInstallSettings("ca = 01")), "");
}

// Each test gets its own new temporary file. TearDown removes it and unsets the variable, so
// neither the file nor the environment carries over into later tests.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the X's with a unique name and creates the file there; the descriptor
        // is closed because Write opens the file again by path.
        char name[] = "/tmp/velk_settings_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        // This also undoes any setenv done by a test that stopped on a failed assertion.
        unsetenv(kSettingsVariable);
    }
    // The temporary stream truncates the file, writes the text and closes at the end of the
    // statement, so the loader sees the whole text.
    void Write(const std::string& text) { std::ofstream(path_) << text; }
    std::string path_;
};

TEST_F(SettingsFile, TheVariableNamesTheFile) {
    Write(kSite);
    // With the variable unset the built-in defaults apply: no source, not from a file, nothing
    // malformed.
    unsetenv(kSettingsVariable);
    const InstallSettings builtIn = LoadInstallSettings();
    EXPECT_EQ(builtIn.source, "");
    EXPECT_FALSE(builtIn.fromFile);
    EXPECT_EQ(builtIn.malformed, 0u);
    // The last argument, 1, replaces any value already set.
    setenv(kSettingsVariable, path_.c_str(), 1);
    const InstallSettings s = LoadInstallSettings();
    EXPECT_EQ(s.source, path_);
    EXPECT_TRUE(s.fromFile);
    // 0xFF is the last byte of kRoot, showing that the file's value replaced the default.
    EXPECT_EQ(s.values.rootKey[15], 0xFF);
    EXPECT_TRUE(s.problems.empty());
}

// Only an unset variable means the built-in defaults: a name that leads to no
// readable regular file leaves no setting usable, and says why.
TEST_F(SettingsFile, ANameThatIsNoReadableFileLeavesNothingUsable) {
    // A missing path is CannotRead, with the system's reason in the report; a directory or a
    // device is NotAFile; an empty value is NoFileName.
    struct Case {
        std::string variable;
        SettingsProblem::Kind kind;
        const char* told;
    } cases[] = {
        {path_ + ".absent", SettingsProblem::CannotRead, "cannot be read (No such file"},
        {"/tmp", SettingsProblem::NotAFile, "not a regular file"},
        {"/dev/null", SettingsProblem::NotAFile, "not a regular file"},
        {"", SettingsProblem::NoFileName, "VELK100_SETTINGS is set but names no file"},
    };
    for (const Case& c : cases) {
        setenv(kSettingsVariable, c.variable.c_str(), 1);
        const InstallSettings s = LoadInstallSettings();
        EXPECT_TRUE(s.fromFile) << c.variable;
        // Every setting bit is set, unlike a parse problem, which spoils only the keys.
        EXPECT_EQ(s.malformed, ~0u >> (32 - kSettingCount)) << c.variable;
        ASSERT_EQ(s.problems.size(), 1u) << c.variable;
        EXPECT_EQ(s.problems[0].kind, c.kind) << c.variable;
        const std::string report = DescribeSettingsProblems(s);
        // The report names the variable's value; for the empty case, find("") matches at position
        // 0.
        EXPECT_NE(report.find(c.variable), std::string::npos) << report;
        EXPECT_NE(report.find(c.told), std::string::npos) << report;
        // With a single problem, the whole report is the key problem line plus a newline.
        EXPECT_EQ(DescribeKeyProblem(s) + "\n", report);
    }
}

// A FIFO nobody writes to is refused at once, never waited on. Bounded: a
// loader that blocks is freed by a writer after the wait and the test fails.
TEST_F(SettingsFile, AFifoIsRefusedWithoutWaiting) {
    // The temporary file is removed so that mkfifo can create the FIFO at the same path.
    std::remove(path_.c_str());
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    // The loader runs on its own thread so that the test can stop waiting for it.
    auto load = std::async(std::launch::async, [this] { return LoadInstallSettingsFile(path_); });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A non-blocking write open succeeds only while a reader holds the FIFO open, so it
        // releases a loader blocked opening the read end; closing it then gives that loader end of
        // file, and load.get() returns instead of hanging.
        const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        ADD_FAILURE() << "the loader waited on the FIFO";
    }
    // get waits for the loader in both outcomes; after a timeout it returns once the writer has
    // released it.
    const InstallSettings s = load.get();
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].kind, SettingsProblem::NotAFile);
    EXPECT_FALSE(s.Usable(Setting::RootKey));
}

} // namespace
