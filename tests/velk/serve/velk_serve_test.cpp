// velk serve as a user runs it: the tool listens, the simulator calls in as a
// network terminal, and the test reads each line the tool prints while it
// runs, checks what the caller received, then stops the tool with a signal or
// lets it end after --count messages. Usage errors as a table.
#include "caller.h"
#include "cli_table.h"
#include "process.h"
#include "running_tool.h"

#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using velk::termsim::CallEnd;
using velk::termsim::CallerBehaviour;
using velk::termsim::CallerOptions;
using velk::termsim::CallResult;
using namespace velk::test::cli;

namespace {

constexpr int kGuardMs = 60000;

// The port from the tool's first line (text or JSON); 0 when it is not there.
uint16_t ListeningPort(RunningTool& tool, bool json) {
    std::string line;
    if (!tool.ReadLine(line, kGuardMs)) return 0;
    const std::string prefix = json ? "{\"event\":\"listening\",\"port\":" : "listening on port ";
    if (line.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "first line: " << line;
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
}

CallResult CallIn(uint16_t port, CallerOptions o) {
    o.port = port;
    o.timeoutMs = kGuardMs;
    return velk::termsim::Call(o);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

TEST(VelkServe, PrintsEachMessageAsItArrivesAnswersItAndEndsAfterCount) {
    RunningTool tool({"serve", "--listen", "0", "--count", "2"});
    ASSERT_TRUE(tool.Started()) << tool.Err();
    const uint16_t port = ListeningPort(tool, false);
    ASSERT_NE(port, 0) << tool.Err();

    CallerOptions record;
    record.sequence = 7;
    const CallResult r = CallIn(port, record);
    // The answer: a frame on the record frame with status 00.
    EXPECT_TRUE(r.answersRecord) << velk::termsim::DescribeCall(r);
    EXPECT_EQ(Hex(r.answer), "A5A50100040003000300");
    EXPECT_EQ(r.end, CallEnd::Closed);
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line, kGuardMs)) << tool.Err();
    EXPECT_EQ(line, "message 1 from terminal 1, command 0x03: record sequence 7, card 1A2B3C4D, "
                    "data 070000001A2B3C4D" +
                        std::string(40, '0') + "; answered A5A50100040003000300");

    // A terminal that closes without sending is no message.
    CallerOptions quiet;
    quiet.behaviour = CallerBehaviour::CloseAtOnce;
    CallIn(port, quiet);
    record.sequence = 8;
    record.address = 2;
    EXPECT_TRUE(CallIn(port, record).answersRecord);
    ASSERT_TRUE(tool.ReadLine(line, kGuardMs)) << tool.Err();
    EXPECT_EQ(line.rfind("message 2 from terminal 2, command 0x03: record sequence 8, ", 0), 0u)
        << line;

    EXPECT_EQ(tool.Wait(kGuardMs), 0); // the count is reached: no signal needed
    EXPECT_EQ(tool.Out().substr(tool.Out().rfind("A5A50200040003000300") + 20), "\n");
    EXPECT_EQ(tool.Err(), "");
}

TEST(VelkServe, JsonLinesWithTheAnswerGivenAndStopsOnSigterm) {
    RunningTool tool({"--json", "--wait", "1000", "serve", "--listen", "0", "--answer", "0102"});
    ASSERT_TRUE(tool.Started()) << tool.Err();
    const uint16_t port = ListeningPort(tool, true);
    ASSERT_NE(port, 0) << tool.Err();

    CallerOptions record;
    record.address = 5;
    record.sequence = 0x01020304;
    const CallResult r = CallIn(port, record);
    EXPECT_TRUE(r.answersRecord) << velk::termsim::DescribeCall(r);
    EXPECT_EQ(Hex(r.answer), "A5A50500050003010206"
                             "00");
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line, kGuardMs)) << tool.Err();
    EXPECT_EQ(line,
              "{\"event\":\"message\",\"message\":1,\"bytes\":37,\"terminal\":5,\"command\":3,"
              "\"records\":[{\"sequence\":16909060,\"card\":\"1A2B3C4D\",\"data\":"
              "\"040302011A2B3C4D" +
                  std::string(40, '0') +
                  "\"}],\"answered\":true,\"answer\":\"A5A5050005000301020600\"}");

    // Bytes that are no terminal frame get no answer: the connection ends
    // after the wait time.
    CallerOptions stray;
    stray.message = {'h', 'e', 'l', 'l', 'o'};
    const CallResult s = CallIn(port, stray);
    EXPECT_TRUE(s.answer.empty());
    ASSERT_TRUE(tool.ReadLine(line, kGuardMs)) << tool.Err();
    EXPECT_TRUE(Search(line, "^\\{\"event\":\"message\",\"message\":2,\"bytes\":5,\"data\":"
                             "\"68656C6C6F\",\"error\":\"not a terminal frame \\(shorter than a "
                             "frame or its length field\\)\","
                             "\"answered\":false\\}$"))
        << line;

    // A frame whose length field (2) leaves no room for a command byte:
    // shown as it stands, not read beyond, not answered.
    stray.message = {0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_TRUE(CallIn(port, stray).answer.empty());
    ASSERT_TRUE(tool.ReadLine(line, kGuardMs)) << tool.Err();
    EXPECT_EQ(line, "{\"event\":\"message\",\"message\":3,\"bytes\":8,\"data\":"
                    "\"A5A5010002000000\",\"error\":\"not a terminal frame (shorter than a frame "
                    "or its length field)\","
                    "\"answered\":false}");

    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(kGuardMs), 0);
    EXPECT_TRUE(Search(tool.Out(), "\n\\{\"result\":0,\"messages\":3\\}\n$")) << tool.Out();
    EXPECT_EQ(tool.Err(), "");
}

TEST(VelkServe, StopsOnSigintWithoutAnyMessage) {
    RunningTool tool({"serve", "--listen", "0"});
    ASSERT_TRUE(tool.Started()) << tool.Err();
    ASSERT_NE(ListeningPort(tool, false), 0) << tool.Err();
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(kGuardMs), 0);
    EXPECT_TRUE(Search(tool.Out(), "^listening on port [0-9]+\n$")) << tool.Out();
    EXPECT_EQ(tool.Err(), "");
}

// A port somebody listens on already.
TEST(VelkServe, PortInUseIsTheLineNotReachedWithTheReason) {
    ReservedPort busy(/*listening=*/true, /*anyAddress=*/true);
    ASSERT_NE(busy.Port(), 0);
    const std::string port = std::to_string(busy.Port());
    RunningTool tool({"serve", "--listen", port});
    ASSERT_TRUE(tool.Started()) << tool.Err();
    EXPECT_EQ(tool.Wait(kGuardMs), 1);
    EXPECT_EQ(tool.Out(), "");
    EXPECT_TRUE(Search(tool.Err(), "^velk: cannot listen on port " + port + ": port " + port +
                                       ": cannot listen \\(the port is in use or not allowed\\) "
                                       "\\(result 1\\)\n$"))
        << tool.Err();
}

std::vector<Case> UsageCases() {
    return {
        {"Help", {{{"serve", "--help"}, 0, "^usage: velk .*serve --listen PORT.*--json"}}},
        {"UsageErrors",
         {{{"serve"},
           72,
           "^$",
           "^velk: give --listen PORT \\(0-65535\\)\nvelk: see 'velk serve --help'\n$"},
          {{"serve", "--listen", "65536"}, 72, "^$", "give --listen PORT"},
          {{"serve", "--listen", "0", "--count", "0"}, 72, "^$", "--count takes"},
          {{"serve", "--listen", "0", "--answer", "0G"}, 72, "^$", "--answer takes 1-2990 bytes"},
          {{"serve", "--listen", "0", "--answer", std::string(2991 * 2, 'A')},
           72,
           "^$",
           "--answer takes"},
          {{"serve", "--listen", "0", "extra"},
           72,
           "^$",
           "unexpected argument \\(word 3 after the command\\)"},
          {{"--port", "{port}", "serve", "--listen", "0"}, 72, "^$", "no --port or --tcp"},
          {{"--json", "serve", "--listen", "x"},
           72,
           "^\\{\"result\":72,\"error\":\"give --listen PORT \\(0-65535\\)\"\\}\n$",
           "give --listen"}}},
    };
}

VELK_CLI_TABLE(VelkServeUsage, UsageCases());

} // namespace
