// termsim's command line, the fleet mode's and the line options both modes
// read: what it refuses, and why.
#include "process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using velk::test::RunProcess;

namespace {

TEST(FleetCommandLine, RefusesAFleetItCannotPlayAndSaysWhy) {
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
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {TERMSIM_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv);
        ASSERT_FALSE(r.hung);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
    }
}

} // namespace
