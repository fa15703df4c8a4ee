/*
 * Runs the velk tool against a terminal simulator for each step of a table case and reports every
 * mismatch through GoogleTest, with small file, regex and socket helpers for the tables. RunCase
 * starts the simulator (and its TCP listener when the case asks), applies setup, reserves a closed
 * port and creates a TempDir. Then, for each step, it expands placeholders in arguments and
 * environment, runs the tool with VELK_PORT and VELK100_SETTINGS removed, and matches its output
 * with Search. The simulator, port and folder all live for the whole case, so a placeholder names
 * the same thing in every step, and the folder still exists when check runs.
 */
#include "cli_table.h"

#include "process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::test::cli {

namespace {

// The notice is removed from standard error only on an exact match, trailing newline included; any
// other wording stays in err and makes a step's default "^$" pattern fail.
const std::string kBuiltInKeys =
    "velk: VELK100_SETTINGS is not set: the cards get the library's built-in keys, which are "
    "public (set it to the installation's settings file)\n";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    // Each search resumes after the inserted text, so text that contains from is not scanned
    // again; Replace("a{x}b{x}", "{x}", "1") finds 1, then searches from 2, finds 3 and gives
    // "a1b1".
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back; if any call
// fails, port_ stays 0, and a port that is bound but not listening refuses connections while the
// socket holds it.
ReservedPort::ReservedPort(bool listening, bool anyAddress) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        (!listening || listen(fd_, 1) == 0) &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

// Closing the socket frees the port, so the object must outlive every run that uses its number.
ReservedPort::~ReservedPort() {
    if (fd_ >= 0) close(fd_);
}

bool Search(const std::string& text, const std::string& pattern) {
    regex_t re;
    // REG_NOSUB because only found or not found is needed; a pattern that does not compile counts
    // as a test failure and as not found.
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        ADD_FAILURE() << "bad expression " << pattern;
        return false;
    }
    // Without REG_NEWLINE, ^ and $ match only at the ends of the whole text, and "." also matches
    // a newline.
    const bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return found;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-cli-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the buffer it is given; on failure path_ stays
    // empty, which RunCase asserts against.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // An empty path means nothing was created; removal errors are dropped because a destructor
    // cannot report them.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ToolPath() {
    return VELK_TOOL_PATH;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps bytes unchanged; a file that cannot be opened gives an empty string, not
    // an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Earlier content is truncated, and a failure to open is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void RunCase(const Case& c) {
    termsim::Simulator sim;
    std::string error;
    // An ASSERT returns from RunCase at once, so a simulator that fails to start ends the case
    // with no steps run.
    ASSERT_TRUE(sim.Start(&error)) << error;
    if (c.tcp) {
        ASSERT_TRUE(sim.StartTcp(0, &error)) << error;
    }
    // setup runs once before the first step, so faults such as Refuse stay in force for every step
    // of the case.
    if (c.setup) c.setup(sim);
    // Declared before the lambda and kept for the whole case, so {closed} names a port this
    // process still holds.
    ReservedPort closed;
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    if (c.files) c.files(dir.Path());
    const auto expand = [&](const std::string& a) {
        std::string s = Replace(a, "{port}", sim.LinePath());
        s = Replace(s, "{tcp}", "127.0.0.1:" + std::to_string(c.tcp ? sim.TcpPort() : 0));
        s = Replace(s, "{tcpport}", std::to_string(c.tcp ? sim.TcpPort() : 0));
        s = Replace(s, "{closed}", std::to_string(closed.Port()));
        return Replace(s, "{dir}", dir.Path());
    };
    for (const Step& step : c.steps) {
        if (step.before) step.before(sim);
        std::vector<std::string> argv{VELK_TOOL_PATH};
        for (const auto& a : step.args)
            argv.push_back(expand(a));
        ProcessOptions options;
        // Unset so values from the host environment cannot choose the port or the settings; a step
        // supplies its own through env.
        options.unset = {"VELK_PORT", "VELK100_SETTINGS"};
        for (const auto& e : step.env)
            options.env.push_back(expand(e));
        // Per-user state (velk's terminal locks) of this case's own, so that
        // cases running side by side against like terminals never meet.
        if (std::none_of(step.env.begin(), step.env.end(),
                         [](const std::string& e) { return e.starts_with("XDG_RUNTIME_DIR="); }))
            options.env.push_back("XDG_RUNTIME_DIR=" + dir.Path());
        options.stdoutTerminal = step.terminal;
        const auto r = RunProcess(argv, options);
        const std::string shown =
            ::testing::PrintToString(argv) + "\nstdout: " + r.out + "\nstderr: " + r.err;
        // A hung run ends the case, so later steps do not run.
        ASSERT_FALSE(r.hung) << shown;
        EXPECT_EQ(r.status, step.status) << shown;
        // A pseudo-terminal turns each newline into CRLF, so output is normalised here and
        // patterns need only \n.
        const std::string out = Replace(r.out, "\r\n", "\n"); // a terminal's line ends
        EXPECT_TRUE(Search(out, step.out)) << "want /" << step.out << "/\n" << shown;
        // The built-in keys notice comes with every card write made without
        // VELK100_SETTINGS; a step checks it only when its pattern names it.
        std::string err = r.err;
        if (step.err.find("built-in keys") == std::string::npos)
            err = Replace(err, kBuiltInKeys, "");
        EXPECT_TRUE(Search(err, step.err)) << "want /" << step.err << "/\n" << shown;
    }
    if (c.after) {
        // after inspects the terminal's final state, and WithTerminal must return true for the
        // case to pass.
        EXPECT_TRUE(sim.WithTerminal(c.after));
    }
    // Runs before dir is destroyed, so files written by the tool can still be read.
    if (c.check) c.check(dir.Path());
}

} // namespace velk::test::cli
