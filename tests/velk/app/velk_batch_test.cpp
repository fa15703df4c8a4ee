// velk batch and velk watch against the terminal simulator: the commands of a
// file or of standard input in one session, one result each, what a failing
// or refused line does to the rest; and cards printed once as they arrive.
#include "app/batch_line.h"
#include "cli_table.h"
#include "process.h"
#include "running_tool.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using velk::termsim::MifareCard;
using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

std::function<void(const std::string&)> Commands(const std::string& text) {
    return [text](const std::string& dir) { WriteFile(dir + "/commands", text); };
}

const std::vector<std::string> kBatch = {"--port", "{port}", "batch", "{dir}/commands"};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<std::string> Json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    return args;
}

std::vector<Case> Cases() {
    return {
        {"EveryLineInTurn",
         {{kBatch, 0, "^" + kSn + "\nled on\nblock 4: 0{32}\nbeep on\n$"}},
         nullptr,
         [](Terminal& t) { return t.LedOn() && t.BeepOn(); },
         false,
         Commands("sn\n# a comment\n\n   \nled on   # the light\nread --block 4 --address 1\r\n"
                  "'beep' \"on\"\n")},
        {"JsonOneObjectPerCommand",
         {{Json(kBatch),
           6,
           "^\\{\"line\":1,\"result\":0,\"sn\":\"" + kSn +
               "\"\\}\n\\{\"line\":3,\"result\":6,\"first_block\":4,\"blocks\":\\[\\],"
               "\"error\":\"read block 4: no card on the reader \\(terminal status 1\\)\"\\}\n"
               "\\{\"line\":4,\"result\":0,\"led\":\"on\"\\}\n$",
           "^velk: line 3: read block 4: no card on the reader \\(terminal status 1\\) "
           "\\(result 6\\)\n$",
           false,
           {},
           [](Simulator& s) {
               // The card goes once the first command has had its answer.
               s.WithTerminal([](Terminal& t) {
                   const auto readSn = t.HandlerOf(0x06);
                   t.Register(0x06, [readSn](Terminal& t, const auto& req, auto& reply) {
                       readSn(t, req, reply);
                       t.SetCardPresent(false);
                   });
               });
           }}},
         nullptr,
         [](Terminal& t) { return t.LedOn(); },
         false,
         Commands("sn\n\nread --block 4\nled on\n")},
        // After a failure the batch goes on, and its status is the first
        // failure's; --stop-on-error stops there.
        {"GoesOnAfterAFailureUnlessTold",
         {{kBatch, 6, "^led on\n$",
           "^velk: line 1: sn: no card on the reader \\(terminal status 1\\) \\(result 6\\)\n"
           "velk: line 3: purse .*\\(result 6\\)\n$"},
          {With(kBatch, {"--stop-on-error"}),
           6,
           "^$",
           "^velk: line 1: sn: no card.*\\(result 6\\)\n$",
           false,
           {},
           [](Simulator& s) { s.WithTerminal([](Terminal& t) { t.SetLed(false); }); }}},
         [](Simulator& s) { s.SetCardPresent(false); },
         [](Terminal& t) { return !t.LedOn(); },
         false,
         Commands("sn\nled on\npurse show --block 6\n")},
        // Lines that cannot run are refused with a usage error of their own;
        // the batch goes on and ends with 72.
        {"RefusedLines",
         {{kBatch, 72, "^beep on\n$",
           "^velk: line 1: longer than 4096 bytes: not run\nvelk: see 'velk batch --help'\n"
           "velk: line 2: unclosed double quote\nvelk: see 'velk batch --help'\n"
           "velk: line 3: --port, --tcp, --baud and --json belong to the batch: give them before "
           "batch\nvelk: see 'velk batch --help'\n"
           "velk: line 4: serve does not run in a batch\nvelk: see 'velk batch --help'\n"
           "velk: line 5: batch does not run in a batch\nvelk: see 'velk batch --help'\n"
           "velk: line 6: unknown command\n"
           "velk: see 'velk --help'\n"
           "velk: line 7: say on or off\nvelk: see 'velk led --help'\n$"}},
         nullptr,
         [](Terminal& t) { return t.BeepOn() && !t.LedOn(); },
         false,
         Commands("led on " + std::string(5000, 'x') +
                  "\nled \"on\n--port /dev/null led on\nserve --listen 0\nbatch\nfrobnicate\n"
                  "led blink\nbeep on\n")},
        {"CommandsFileThatIsNotThere",
         {{{"--port", "{port}", "batch", "{dir}/none"},
           72,
           "^$",
           "^velk: batch: .*/none: No such file or directory \\(result 72\\)\n$"}}},
        {"WatchUsage",
         {{{"--port", "{port}", "watch", "--interval", "10"},
           72,
           "^$",
           "^velk: --interval takes 50-10000 ms\nvelk: see 'velk watch --help'\n$"},
          {{"--tcp", "127.0.0.1:1", "watch"}, 72, "^$", "serial line only"}}},
        {"WatchEndsAfterCountOrSeconds",
         {{{"--port", "{port}", "watch", "--count", "1"}, 0, "^" + kSn + "\n$"},
          {{"--json", "--port", "{port}", "watch", "--seconds", "1"},
           0,
           "^\\{\"result\":0,\"cards\":0\\}\n$",
           "^$",
           false,
           {},
           [](Simulator& s) { s.SetCardPresent(false); }}}},
        {"WatchEndsWhenTheTerminalStopsAnswering",
         {{{"--wait", "200", "--port", "{port}", "watch"},
           3,
           "^$",
           "^velk: watch: reading the card's serial number: no reply .*\\(result 3\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
    };
}

VELK_CLI_TABLE(VelkBatch, Cases());

// The whole batch is one session: over TCP, one connection for every command.
TEST(VelkBatchSession, OneConnectionForTheWholeBatch) {
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    ASSERT_TRUE(sim.StartTcp(0, &error)) << error;
    RunningTool tool({"--tcp", "127.0.0.1:" + std::to_string(sim.TcpPort()), "batch"});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Write("list count\nlist clear\n--wait 2000 list count\n"));
    // Commands read from standard input run as they come.
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line)) << tool.Err();
    ASSERT_TRUE(tool.Write("config show\n"));
    tool.CloseInput();
    EXPECT_EQ(tool.Wait(), 0) << tool.Out() << tool.Err();
    EXPECT_EQ(sim.TcpConnections(), 1u) << tool.Out();
}

// With --json every line a batch writes is one JSON object, whatever its
// line asks: a result, a failure, a refused line, a command's help, the
// overview and the exit-code table (their text in "help"). Read by a JSON
// parser of its own (Python's), line by line.
TEST(VelkBatchJson, EveryLineOfTheOutputIsOneJsonObject) {
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    TempDir dir;
    WriteFile(dir.Path() + "/commands",
              "sn\nsn --help\nhelp\nhelp exit-codes\n--help\nread --block 4 --help\n"
              "led on\nbogus\n--version\nbatch\nrecords --help\nhelp colours\n");
    RunningTool tool({"--json", "--port", sim.LinePath(), "batch", dir.Path() + "/commands"});
    ASSERT_TRUE(tool.Started());
    EXPECT_EQ(tool.Wait(), 72) << tool.Err();
    WriteFile(dir.Path() + "/out", tool.Out());
    const auto read =
        velk::test::RunProcess({"/usr/bin/python3", "-c",
                                "import json, sys\n"
                                "for text in open(sys.argv[1], encoding='utf-8'):\n"
                                "    o = json.loads(text)\n"
                                "    assert isinstance(o, dict), text\n"
                                "    print(o['line'], o['result'], o.get('help', '-')[:14])\n",
                                dir.Path() + "/out"});
    EXPECT_EQ(read.status, 0) << read.err << tool.Out();
    EXPECT_EQ(read.out, "1 0 -\n"
                        "2 0 usage: velk sn\n"
                        "3 0 usage: velk [O\n"
                        "4 0 exit status (v\n"
                        "5 72 -\n"
                        "6 0 usage: velk re\n"
                        "7 0 -\n"
                        "8 72 -\n"
                        "9 72 -\n"
                        "10 72 -\n"
                        "11 0 usage: velk re\n"
                        "12 72 -\n");
}

// A card is printed when it arrives, once while it stays, again only after it
// has left and come back; another card is printed at once; SIGTERM and SIGINT
// end the watch with 0 and the session closed (the line is free again).
TEST(VelkWatch, PrintsEachCardOnceAsItArrives) {
    for (const int signal : {SIGTERM, SIGINT}) {
        Simulator sim;
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        sim.SetCardPresent(false);
        RunningTool tool({"--json", "--port", sim.LinePath(), "watch", "--interval", "50"});
        ASSERT_TRUE(tool.Started());
        const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
        const std::string card = "{\"event\":\"card\",\"sn\":\"" + kSn + "\"}";
        std::string line;
        settle(); // nothing yet: no card
        sim.SetCardPresent(true);
        ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
        EXPECT_EQ(line, card);
        settle(); // held on the reader: not printed again
        sim.SetCardPresent(false);
        settle();
        sim.SetCardPresent(true); // back again
        ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
        EXPECT_EQ(line, card);
        sim.WithTerminal([](Terminal& t) { t.Card() = MifareCard({0x51, 0x52, 0x53, 0x54}); });
        ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
        EXPECT_TRUE(Search(line, "^\\{\"event\":\"card\",\"sn\":\"51525354[0-9A-F]{4}\"\\}$"))
            << line;
        settle();
        tool.Signal(signal);
        EXPECT_EQ(tool.Wait(), 0) << tool.Err();
        EXPECT_TRUE(Search(tool.Out(), "\n\\{\"result\":0,\"cards\":3\\}\n$")) << tool.Out();
        EXPECT_EQ(tool.Err(), "");
    }
}

// A watch a signal ended leaves nothing behind for the next watch of the
// batch: that one waits for its card (it does not end at once), and the
// signal's default is back between them.
TEST(VelkWatch, ASecondWatchInABatchWaitsForItsOwnStop) {
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    RunningTool tool({"--json", "--port", sim.LinePath(), "batch"});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Write("watch --interval 50\nwatch --count 1 --interval 50\n"));
    tool.CloseInput();
    const std::string card = "{\"event\":\"card\",\"sn\":\"" + kSn + "\"}";
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
    EXPECT_EQ(line, card);
    sim.SetCardPresent(false);
    tool.Signal(SIGINT);
    ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
    EXPECT_EQ(line, "{\"line\":1,\"result\":0,\"cards\":1}");
    // The second watch looks a few times and sees no card.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sim.SetCardPresent(true);
    ASSERT_TRUE(tool.ReadLine(line, 20000)) << tool.Err();
    EXPECT_EQ(line, card);
    EXPECT_EQ(tool.Wait(), 0) << tool.Err();
    EXPECT_TRUE(Search(tool.Out(), "\n\\{\"line\":2,\"result\":0,\"cards\":1\\}\n$")) << tool.Out();
}

// The words of a batch line, as a shell splits them.
TEST(BatchLine, SplitsLikeAShell) {
    using velk::cli::SplitBatchLine;
    const struct {
        std::string line;
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {"", {}, ""},
        {"   \t ", {}, ""},
        {"# all comment", {}, ""},
        {"sn", {"sn"}, ""},
        {"  read\t--block  4  ", {"read", "--block", "4"}, ""},
        {"led on # the light", {"led", "on"}, ""},
        {"config set lcd-title \"Front door\"", {"config", "set", "lcd-title", "Front door"}, ""},
        {"x 'a \"b\" c' \"d \\\" \\\\ e\" f\\ g", {"x", "a \"b\" c", "d \" \\ e", "f g"}, ""},
        {"a#b '' \"\"", {"a#b", "", ""}, ""},
        {"sn\r", {"sn"}, ""},
        {"say \"unclosed", {}, "unclosed double quote"},
        {"say 'unclosed", {}, "unclosed single quote"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_EQ(SplitBatchLine(c.line, words, error), c.error.empty()) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

// Lines are bounded: a longer one is read to its end and reported, and the
// next line is whole.
TEST(BatchLine, LongLinesAreReadToTheirEndAndRefused) {
    using velk::cli::BatchLineReader;
    using velk::cli::kMaxBatchLine;
    const std::string text =
        std::string(kMaxBatchLine, 'a') + "\n" + std::string(kMaxBatchLine + 1, 'b') + "\nsn\nlast";
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(in, nullptr);
    BatchLineReader reader(in);
    std::string line;
    EXPECT_EQ(reader.Next(line), BatchLineReader::Got::Line);
    EXPECT_EQ(line.size(), kMaxBatchLine);
    EXPECT_EQ(reader.Next(line), BatchLineReader::Got::TooLong);
    EXPECT_EQ(reader.Next(line), BatchLineReader::Got::Line);
    EXPECT_EQ(line, "sn");
    EXPECT_EQ(reader.LineNumber(), 3u);
    EXPECT_EQ(reader.Next(line), BatchLineReader::Got::Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(reader.Next(line), BatchLineReader::Got::End);
    std::fclose(in);
}

} // namespace
