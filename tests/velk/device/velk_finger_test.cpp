// velk finger as a user runs it against the simulator's fingerprint module: a
// table of invocations, each checked for exit status, output, the prompts on
// standard error and the module's template library afterwards.
#include "cli_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

// A person who lays finger f on the sensor whenever asked.
auto Presents(uint32_t f) {
    // Both lambdas capture f by value, so the returned setup still holds the finger number after
    // Presents returns; the cases below pass 42 and hand the result over as the case's simulator
    // setup.
    return [f](Simulator& s) { s.WithTerminal([f](Terminal& t) { t.Finger().PresentFinger(f); }); };
}

// The whole standard error of an enrol that succeeds, anchored at both ends: the three prompts in
// this order and nothing else, so a reworded prompt or any extra line fails the match.
const std::string kEnrolPrompts = "^velk: place a finger on the sensor\nvelk: lift the finger\n"
                                  "velk: place the same finger again\n$";
// Anchored at the start only: each case appends "$" when nothing may follow the prompt, or the
// failure line that must follow it, as NoFingerComes does.
const std::string kPlacePrompt = "^velk: place a finger on the sensor\n";

// Each case is a name and its steps, where each step gives arguments, exit status, a standard
// output pattern and an optional standard error pattern; then come an optional simulator setup, a
// check on the terminal afterwards, and true for the cases that name {tcp}.
std::vector<Case> Cases() {
    // The steps of EnrolSearchClear build on each other: search finds page 7 only because enrol
    // stored it there first, and --first 8 --pages 10 looks at pages 8 to 17, so page 7 is left
    // out and the result is 80. After clear, the same search gives 80 again, and the closing check
    // wants an empty library. In UsageErrors, --page 65536 is out of the 0-65535 range and gives
    // 72 before anything is sent. Page 1000 passes that check, so the module itself refuses it
    // with 82.
    return {
        {"EnrolSearchClear",
         {{{"--port", "{port}", "finger", "enrol", "--page", "7"},
           0,
           "^enrolled at page 7\n$",
           kEnrolPrompts},
          {{"--port", "{port}", "finger", "search"},
           0,
           "^page 7, score 180\n$",
           kPlacePrompt + "$"},
          {{"--json", "--port", "{port}", "finger", "search", "--first", "7", "--pages", "1"},
           0,
           "^\\{\"result\":0,\"page\":7,\"score\":180\\}\n$",
           kPlacePrompt + "$"},
          {{"--port", "{port}", "finger", "search", "--first", "8", "--pages", "10"},
           80,
           "^no match\n$",
           kPlacePrompt + "$"},
          {{"--port", "{port}", "finger", "clear"}, 0, "^template library emptied\n$"},
          {{"--json", "--port", "{port}", "finger", "search"},
           80,
           "^\\{\"result\":80,\"match\":\"none\"\\}\n$",
           kPlacePrompt + "$"}},
         Presents(42),
         [](Terminal& t) { return t.Finger().TemplateCount() == 0; }},
        {"EnrolAtAPageBeyondTheLibrary",
         {{{"--port", "{port}", "finger", "enrol", "--page", "1000"},
           82,
           "^$",
           "velk: place the same finger again\nvelk: finger: storing at page 1000: no such page in "
           "the module's library \\(result 82\\)\n$"}},
         Presents(42),
         [](Terminal& t) { return t.Finger().TemplateCount() == 0; }},
        // A finger that never leaves the sensor: the second image would be
        // the first one again, so enrol waits for the lift and gives up.
        {"EnrolWithAFingerThatStaysOn",
         {{{"--port", "{port}", "finger", "enrol", "--page", "1", "--timeout", "1"},
           73,
           "^$",
           "velk: lift the finger\nvelk: finger: the finger stayed on the sensor for 1 s "
           "\\(result 73\\)\n$"}},
         [](Simulator& s) { s.WithTerminal([](Terminal& t) { t.Finger().PlaceFinger(42); }); },
         [](Terminal& t) { return t.Finger().TemplateCount() == 0; }},
        {"NoFingerComes",
         {{{"--json", "--port", "{port}", "finger", "search", "--timeout", "1"},
           73,
           "^\\{\"result\":73,\"error\":\"finger: no finger on the sensor within 1 s\"\\}\n$",
           kPlacePrompt + "velk: finger: no finger on the sensor within 1 s \\(result 73\\)\n$"}}},
        {"ModuleDoesNotAnswer",
         {{{"--wait", "300", "--port", "{port}", "finger", "search"},
           3,
           "^$",
           "velk: finger: taking an image: no reply( from terminal 1)? within 300 ms \\(result "
           "3\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
        {"SerialLineOnly",
         {{{"--tcp", "{tcp}", "finger", "search"}, 72, "^$", "serial line only: use --port"}},
         nullptr,
         nullptr,
         true},
        {"Help", {{{"finger", "--help"}, 0, "^usage: velk finger enrol --page N"}}},
        {"UsageErrors",
         {{{"finger"},
           72,
           "^$",
           "^velk: say enrol, search or clear\nvelk: see 'velk finger --help'\n$"},
          {{"finger", "scan"}, 72, "^$", "say enrol, search or clear"},
          {{"finger", "enrol"}, 72, "^$", "give --page N \\(0-65535\\)"},
          {{"finger", "enrol", "--page", "65536"}, 72, "^$", "give --page N"},
          {{"finger", "search", "--page", "1"}, 72, "^$", "--page is for enrol"},
          {{"finger", "enrol", "--page", "1", "--first", "2"}, 72, "^$", "--first and --pages"},
          {{"finger", "search", "--pages", "0"}, 72, "^$", "--pages takes 1-65535"},
          {{"finger", "search", "--timeout", "0"}, 72, "^$", "--timeout takes 1-600"},
          {{"finger", "clear", "--timeout", "5"}, 72, "^$", "--timeout is for enrol and search"},
          {{"finger", "search", "--bogus"}, 72, "^$", "unknown option --bogus"}}},
    };
}

// The table of cases is handed to VELK_CLI_TABLE under the name VelkFinger.
VELK_CLI_TABLE(VelkFinger, Cases());

} // namespace
