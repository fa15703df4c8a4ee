// termsim's command line, the fleet mode's and the line options both modes
// read: what it refuses, and why.
#include "process.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using velk::test::RunProcess;

namespace {

// Each case runs the termsim binary once and expects a nonzero exit with the quoted reason on
// standard error, matched as a substring.
TEST(FleetCommandLine, RefusesAFleetItCannotPlayAndSaysWhy) {
    // mkstemp replaces XXXXXX with a unique name and creates the file; the descriptor is closed at
    // once because the list is written through an ofstream.
    char cards[] = "/tmp/velk-fleet-cards-XXXXXX";
    const int fd = mkstemp(cards);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(cards) << "1A2B3C4D allow\n# blocked\n00C0FFEE maybe\n";
    const std::string badList = cards;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--fleet", "3", "--offline", "4"}, "--offline: no terminal at address 4"},
        {{"--fleet", "3", "--offline", "2", "--silent", "1-2"}, "terminal 2 is both offline"},
        {{"--fleet", "2", "--address", "65535"}, "beyond address 65535"},
        {{"--fleet", "3", "--base-port", "65534"}, "beyond port 65535"},
        {{"--fleet", "3", "--delay", "5"}, "usage: termsim --fleet"}, // one terminal's option
        // The line options, read alike in both modes.
        {{"--fleet", "3", "--uid", "1A2B3C"}, "bad value for --uid"},
        {{"--fleet", "3", "--baud", "0"}, "bad value for --baud"},
        {{"--address", "65536"}, "bad value for --address"},
        {{"--uid", "1A2B3C-4"}, "bad value for --uid"},
        // The site's calls to its host.
        {{"--fleet", "2", "--call-host", "5000"}, "--call-host needs --cards FILE"},
        {{"--fleet", "2", "--cards", badList}, "--cards goes with --call-host PORT"},
        {{"--fleet", "2", "--call-host", "5000", "--cards", badList},
         ":3: decision \"maybe\" is neither allow nor deny"},
        {{"--fleet", "2", "--call-host", "5000", "--cards", "/nonexistent/cards"},
         "cannot read the card list /nonexistent/cards"},
        {{"--fleet", "2", "--call-host", "5000", "--cards", badList, "--allow-answer", "01"},
         "the allow and the deny answer are alike"},
        {{"--fleet", "2", "--call-host", "5000", "--host", "localhost"}, "bad value for --host"},
        {{"--fleet", "2", "--call-host", "0"}, "bad value for --call-host"},
        {{"--fleet", "2", "--call-host", "5000", "--at-once", "0"}, "bad value for --at-once"},
    };
    for (const auto& c : cases) {
        // TERMSIM_PATH is a macro, so the path of the program under test comes from the build.
        std::vector<std::string> argv = {TERMSIM_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv);
        // A hang stops the whole test, since its status and output would tell nothing.
        ASSERT_FALSE(r.hung);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
    }
    std::remove(cards);
}

} // namespace
