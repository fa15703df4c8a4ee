// Every program behaves on its command line: --help prints the usage and
// exits 0, an unknown option is an error that names it (the usage, exit 2;
// velk keeps 2 for a library result: 72 and one line pointing at its help),
// and the console's scripted runs never wait on a message box.
#include "process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using velk::test::ProcessOptions;
using velk::test::RunProcess;

namespace {

struct Program {
    const char* name;
    const char* path; // empty when not built
    int usageStatus = 2;
    const char* usageText = "usage: "; // what standard error shows of the help
};

const Program kPrograms[] = {
    {"velkdemo", VELKDEMO_PATH},
    {"termsim", TERMSIM_PATH},
    {"devsim", DEVSIM_PATH},
    {"probe", PROBE_PATH},
    {"velk", VELK_PATH, 72, "see 'velk --help'"},
    {"velkbench", VELKBENCH_PATH},
    {"velkcipherbench", VELKCIPHERBENCH_PATH},
};

// Qt programs need a platform; leak reports of the window system are not ours.
ProcessOptions Options() {
    ProcessOptions o;
    o.env = {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    o.hangGuardMs = 60000;
    return o;
}

class ProgramOptions : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        if (std::string(GetParam().path).empty()) GTEST_SKIP() << GetParam().name << " not built";
    }
};

TEST_P(ProgramOptions, HelpPrintsUsageAndSucceeds) {
    for (const char* help : {"--help", "-h"}) {
        const auto r = RunProcess({GetParam().path, help}, Options());
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 0) << help << "\n" << r.err;
        EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << help << "\n" << r.out;
    }
}

// The simulator issues its card with the keys the library would use: with a
// settings file that cannot be used it issues none (never the built-in keys).
TEST(TermsimSettings, AnUnusableSettingsFileIssuesNoCard) {
    ProcessOptions o = Options();
    o.env.push_back("VELK100_SETTINGS=/nonexistent/velk.conf");
    const auto r = RunProcess({TERMSIM_PATH, "--issued"}, o);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("\"/nonexistent/velk.conf\": cannot be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no card is issued"), std::string::npos) << r.err;
}

TEST_P(ProgramOptions, UnknownOptionIsAnErrorWithUsage) {
    const auto r = RunProcess({GetParam().path, "--no-such-option"}, Options());
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, GetParam().usageStatus) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no-such-option"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().usageText), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramOptions, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

// A scripted console that cannot open its port says so on standard error and
// ends (exit 1) instead of waiting for someone to close a box.
TEST(ProbeScripted, ErrorsGoToStandardErrorAndTheRunEnds) {
    if (std::string(PROBE_PATH).empty()) GTEST_SKIP() << "probe not built";
    const auto r = RunProcess({PROBE_PATH, "--step-delay", "0", "--port", "/dev/velk-none",
                               "--send", "hello", "--quit-after", "0"},
                              Options());
    ASSERT_FALSE(r.hung) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("probe: Warning: Open Com Fails!"), std::string::npos) << r.err;
}

} // namespace
