// velk fleet: one command on every terminal of a terminals file at once.
// Worker threads (--jobs) each take the next group of terminals: a TCP
// terminal alone, or every terminal of one serial device, one after another,
// so two sessions never share a port. A worker opens a handle session of its
// own for each group (a session belongs to the thread that opened it), so a
// terminal out of reach holds only its own worker.
#include "command.h"
#include "fleet_file.h"
#include "record_fetch.h"
#include "terminal.h"
#include "terminal_clock.h"
#include "velk100.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velk::cli {

namespace {

// Runs one chosen action on every terminal of a parsed terminals file, using a pool of threads.
// RunFleet checks the options and the file, groups the terminals with GroupByLine, then starts up
// to --jobs workers that take group indexes from a shared atomic counter. Each group goes to
// DriveGroup, which opens and connects a session, runs Drive for each terminal in turn and closes
// the session. Each terminal's Outcome passes through Run::Tell, which, under one mutex, prints
// its result line, updates the done and failed counts and redraws the progress line. Once all
// workers are joined, the failed count decides the exit status.
const char kUsage[] =
    "usage: velk fleet --terminals FILE [--jobs N] [--out-dir DIR] COMMAND\n"
    "Runs COMMAND on every terminal FILE lists, many at once, and prints one result line per\n"
    "terminal as it ends (with --json one JSON object a line: terminal, result, reason).\n"
    "  --terminals FILE  one terminal a line:\n"
    "                      tcp HOST:PORT [ADDRESS]   a terminal on the network\n"
    "                      serial DEVICE [ADDRESS]   a terminal on a serial line\n"
    "                    ADDRESS 0-65535 (default 1); \"#\" starts a comment; blank lines are\n"
    "                    skipped. No default.\n"
    "  --jobs N          terminals driven at once, 1-1000 (default 16). The terminals of one\n"
    "                    serial device are driven one after another by one worker.\n"
    "  --out-dir DIR     records fetch: the folder of the CSV files (default .), one per\n"
    "                    terminal: tcp-HOST-PORT-ADDRESS.csv or serial-DEVICE-ADDRESS.csv\n"
    "                    (DEVICE's last name), each with its journal, as velk records fetch\n"
    "COMMAND is one of:\n"
    "  sn               the serial number of the card on each reader (serial terminals only)\n"
    "  records fetch    every stored record, each exactly once (see velk records --help)\n"
    "  clock sync       each terminal's clock to the host's local time\n"
    "The global options --wait and --baud apply to every terminal; --port, --tcp and\n"
    "--address are not used. A progress line (\"12/200 done, 3 failed\") is drawn on standard\n"
    "error when it is a terminal.\n"
    "Exit status: 0 every terminal succeeded; 74 one or more failed (each one's line tells\n"
    "its result code and reason); 72 usage (a bad line of FILE is named by its number).\n";

// The bounds of --jobs; the usage text and the error message in RunFleet repeat 16 and 1000, so
// they change together.
constexpr int64_t kDefaultJobs = 16;
constexpr int64_t kMaxJobs = 1000;
// A terminals file larger than this is refused.
constexpr std::streamsize kMaxFileBytes = 16 * 1024 * 1024;

// The three commands RunFleet accepts; Drive switches on it.
enum class Action { Sn, RecordsFetch, ClockSync };

// Falls back to a fixed text when the library gives a null or empty one, so a failed terminal's
// line always carries a reason.
std::string LastErrorText() {
    const char* text = VelkLastErrorText();
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

// The CSV file of a terminal: its name made of the line's words.
std::string CsvName(const FleetTerminal& t) {
    std::string where =
        t.tcp ? t.host + "-" + std::to_string(t.port) : t.where.substr(t.where.rfind('/') + 1);
    // Every character other than a letter, digit, '.', '-' or '_' becomes '_', so a host or device
    // name cannot put a path separator into the file name.
    for (char& c : where)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return std::string(t.tcp ? "tcp-" : "serial-") + where + "-" + std::to_string(t.address) +
           ".csv";
}

// Adapts the RecordLink that FetchRecords drives to one session by passing the session pointer
// with each call, so a records fetch runs on the worker's own session.
class SessionRecordLink : public RecordLink {
  public:
    explicit SessionRecordLink(VelkSession* s) : s_(s) {}
    int32_t GetTerminalSN(int32_t addr, uint8_t* identity) override {
        return VelkSessionGetTerminalSN(s_, addr, identity);
    }
    int32_t ComminateTest(int32_t addr, uint8_t* out8) override {
        return VelkSessionComminateTest(s_, addr, out8);
    }
    int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) override {
        return VelkSessionRecvRecord(s_, addr, count, buffer, size);
    }
    int32_t DeleteRecord(int32_t addr, int32_t count) override {
        return VelkSessionDeleteRecord(s_, addr, count);
    }

  private:
    // Not owned: DriveGroup closes the session after the last Drive, and this link lives only
    // inside one Drive call.
    VelkSession* s_;
};

// Uses localtime_r because several workers may call this at once. tm_year counts from 1900 and
// tm_mon from 0 (tm_mon 0 gives month 1). tm_sec may be 60 on a leap second and is held to 59.
ClockTime HostLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ClockTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return t;
}

// code 0 is a success; any other value is the result code, and reason says why. Tell appends json
// verbatim after the reason field, so it must be empty or begin with a comma.
struct Outcome {
    int code = 0;
    std::string reason; // a failure's
    std::string output; // a success's lines
    std::string json;   // a success's fields, ",\"key\":value..."
};

// State shared by every worker. terminals and global are references, so the caller's objects must
// outlive the Run; RunFleet keeps them until every thread is joined. progress is set before the
// threads start and is only read afterwards.
struct Run {
    Run(const std::vector<FleetTerminal>& list, Action a, std::string dir,
        const GlobalOptions& options)
        : terminals(list), action(a), outDir(std::move(dir)), global(options) {}

    const std::vector<FleetTerminal>& terminals;
    Action action;
    std::string outDir;
    const GlobalOptions& global;
    std::mutex mu; // the output and the counts
    size_t done = 0;
    size_t failed = 0;
    bool progress = false;

    // Holds mu for the whole call so that lines from different workers never interleave and done
    // and failed always match what was printed. With progress on, "\r\033[K" erases the progress
    // line first and the line is drawn again after the result, so it always stays last on standard
    // error. In JSON the reason field is present even on success, as an empty string.
    void Tell(const FleetTerminal& t, const Outcome& o) {
        std::lock_guard lock(mu);
        ++done;
        if (o.code != 0) ++failed;
        if (progress) std::fputs("\r\033[K", stderr);
        std::string line;
        if (global.json) {
            line = "{\"terminal\":" + JsonString(t.Name()) +
                   ",\"result\":" + std::to_string(o.code) + ",\"reason\":" + JsonString(o.reason) +
                   o.json + "}";
        } else if (o.code == 0) {
            line = Printable(t.Name()) + ": ok" + (o.output.empty() ? "" : ": " + o.output);
        } else {
            line = Printable(t.Name()) + ": failed (result " + std::to_string(o.code) +
                   "): " + Printable(o.reason);
        }
        // The whole line goes out in one write and is flushed, so each terminal's result shows as
        // soon as it ends, even when stdout is a pipe.
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
        if (progress) {
            std::fprintf(stderr, "%zu/%zu done, %zu failed", done, terminals.size(), failed);
            std::fflush(stderr);
        }
    }
};

Outcome Fail(int code, std::string reason) {
    Outcome o;
    o.code = code;
    o.reason = std::move(reason);
    return o;
}

// One terminal on an open session.
Outcome Drive(Run& run, VelkSession* s, const FleetTerminal& t) {
    Report report(true);
    report.Quiet();
    Outcome o;
    switch (run.action) {
    case Action::Sn: {
        // The card's six serial bytes, printed as hex both in the text line and in the JSON sn
        // field.
        uint8_t sn[6] = {};
        const int32_t r = VelkSessionReadCardSN(s, t.address, sn);
        if (r != VELK_OK) return Fail(r, "sn: " + ResultMeaning(r));
        o.output = ToHex(sn, 6);
        o.json = ",\"sn\":" + JsonString(o.output);
        return o;
    }
    case Action::ClockSync: {
        const ClockTime time = HostLocalTime();
        const ClockBcd bcd = EncodeClock(time);
        const int32_t r = VelkSessionSetTerminalTime(s, t.address, bcd.data());
        if (r != VELK_OK) return Fail(r, "clock sync: " + ResultMeaning(r));
        o.output = "clock set to " + ClockText(time);
        o.json = ",\"time\":" + JsonString(ClockText(time));
        return o;
    }
    // The library's result code r becomes the Outcome's code, so a failed line shows the
    // terminal's own result.
    case Action::RecordsFetch: {
        SessionRecordLink link(s);
        const std::string path = run.outDir + "/" + CsvName(t);
        const int rc = FetchRecords(link, t.address, t.tcp, false, path, report);
        // A non-zero FetchRecords status becomes the code, and the report's last error becomes the
        // reason.
        if (rc != 0) return Fail(rc, report.LastError());
        // The report's lines are joined with "; " so a success still prints as one line.
        for (const auto& l : report.Lines())
            o.output += (o.output.empty() ? "" : "; ") + l;
        o.json = ",\"file\":" + JsonString(path);
        return o;
    }
    }
    // Reached only for an Action outside the switch; it returns an empty success.
    return o;
}

// One group on a session of this thread's own: the device opened once, or
// the TCP terminal connected.
void DriveGroup(Run& run, const std::vector<size_t>& group) {
    const FleetTerminal& first = run.terminals[group.front()];
    VelkSession* s =
        VelkSessionOpen(first.tcp ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, nullptr, nullptr);
    // The wait time is set only when it is positive; otherwise the session keeps its own default.
    if (s != nullptr && run.global.waitMs > 0)
        VelkSessionSetWaitTime(s, static_cast<uint32_t>(run.global.waitMs));
    // Every terminal of the group gets its own failed line, so done still reaches the total when
    // the line never opens.
    const auto failAll = [&](int code, const std::string& reason) {
        for (size_t i : group)
            run.Tell(run.terminals[i], Fail(code, reason));
    };
    if (s == nullptr) return failAll(kExitNoLine, "cannot open a session: no memory");
    bool open = false;
    std::string why;
    // The host is resolved to an IPv4 address first; the connect call reports success as 1.
    if (first.tcp) {
        std::string address;
        if (!ResolveIpv4(first.host, address, why)) {
            why = "cannot connect: " + why;
        } else if (VelkSessionConnectTcpTerminal(s, address.c_str(), first.port) == 1) {
            open = true;
        } else {
            why = "cannot connect: " + LastErrorText();
        }
    } else {
        // The serial settings text starts with the global baud, for example 9600 gives
        // "9600,n,8,0".
        const std::string settings = std::to_string(run.global.baud) + ",n,8,0";
        if (VelkSessionStartComm(s, first.where.c_str(), settings.c_str()) == 1)
            open = true;
        else
            why = "cannot open the port: " + LastErrorText();
    }
    // The session is closed before the terminals are told, since no Drive will use it.
    if (!open) {
        VelkSessionClose(s);
        return failAll(kExitNoLine, why);
    }
    // The terminals of the group run one after another on the one session; a failed terminal does
    // not stop the ones after it.
    for (size_t i : group)
        run.Tell(run.terminals[i], Drive(run, s, run.terminals[i]));
    // The line is released the same way it was opened, before the session is freed.
    if (first.tcp)
        VelkSessionDisConnectTcpTerminal(s);
    else
        VelkSessionStopComm(s);
    VelkSessionClose(s);
}

// Reads in 64 KiB chunks and keeps a running total, so an oversized file is refused after at most
// the limit plus one chunk has been read.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    char buffer[65536];
    std::streamsize total = 0;
    // The last read comes up short and fails the stream, but gcount is still positive, so that
    // tail is written before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        total += in.gcount();
        if (total > kMaxFileBytes) {
            error = path + ": larger than 16 MiB";
            return false;
        }
        all.write(buffer, in.gcount());
    }
    text = all.str();
    return true;
}

} // namespace

int RunFleet(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(kUsage);
    const auto file = args.Value("terminals");
    const auto jobsText = args.Value("jobs");
    const auto outDir = args.Value("out-dir");
    const auto command = args.Next();
    // "sn" is a single word, while records and clock need a second word, so the second word is
    // taken only when the first is not "sn".
    const auto action = command && *command != "sn" ? args.Next() : std::nullopt;
    // Finish runs before any check, so leftover or unknown arguments are refused first.
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (!file || file->empty()) return call.report.Usage("give --terminals FILE", kUsage);
    int64_t jobs = kDefaultJobs;
    if (jobsText && !ParseInt(*jobsText, 1, kMaxJobs, jobs))
        return call.report.Usage("--jobs takes 1-1000", kUsage);
    Action what;
    if (command && *command == "sn")
        what = Action::Sn;
    else if (command && *command == "records" && action && *action == "fetch")
        what = Action::RecordsFetch;
    else if (command && *command == "clock" && action && *action == "sync")
        what = Action::ClockSync;
    else
        return call.report.Usage("say sn, records fetch or clock sync", kUsage);
    // --out-dir is refused outside records fetch rather than ignored.
    if (outDir && what != Action::RecordsFetch)
        return call.report.Usage("--out-dir is for records fetch", kUsage);

    std::string text, error;
    if (!ReadText(*file, text, error)) return call.report.Usage(error, kUsage);
    std::vector<FleetTerminal> terminals;
    if (!ParseFleetFile(text, terminals, error))
        return call.report.Usage(*file + ": " + error, kUsage);
    // A tcp line under sn is refused, naming its line number, before any terminal is reached.
    if (what == Action::Sn)
        for (const FleetTerminal& t : terminals)
            if (t.tcp)
                return call.report.Usage(*file + ": line " + std::to_string(t.line) +
                                             ": sn travels on a serial line only",
                                         kUsage);
    // An empty --out-dir falls back to "." just as a missing one does.
    const std::string dir = outDir && !outDir->empty() ? *outDir : ".";
    if (what == Action::RecordsFetch) {
        // The folder is checked before any terminal is driven, so a bad folder fails as a usage
        // error with nothing fetched.
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return call.report.Usage("--out-dir " + dir + ": not a folder", kUsage);
    }

    call.report.Suppress(); // each terminal's line is written as it ends
    const auto groups = GroupByLine(terminals);
    Run run(terminals, what, dir, call.global);
    // The progress line is drawn only for text output and only when standard error is a tty.
    run.progress = !call.global.json && isatty(STDERR_FILENO) == 1;
    std::atomic<size_t> next{0};
    // No more threads than groups: 3 groups with --jobs 16 start 3 threads.
    const size_t workers = std::min(groups.size(), static_cast<size_t>(jobs));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t g = next++; g < groups.size(); g = next++)
                DriveGroup(run, groups[g]);
        });
    for (auto& t : threads)
        t.join();
    // Read without the lock because every worker has been joined; the final line ends with a
    // newline so the shell prompt starts clean.
    if (run.progress) {
        std::fprintf(stderr, "\r\033[K%zu/%zu done, %zu failed\n", run.done, terminals.size(),
                     run.failed);
    }
    return run.failed == 0 ? 0 : kExitFleetFailed;
}

} // namespace velk::cli
