// velk fleet: one command on every terminal of a terminals file at once
// (fleet_run.h drives them). Everything a command takes from the command line
// or from files is read and checked here, once, before any terminal is
// touched; each terminal then gets the same command on its worker's session.
#include "config/config_set.h"
#include "config/config_show.h"
#include "config/host_clock.h"
#include "config/terminal_clock.h"
#include "core/command.h"
#include "fleet/descriptor_limit.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"
#include "lists/list_download.h"
#include "records/record_fetch.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk fleet --terminals FILE [--jobs N] [--out-dir DIR] COMMAND\n"
    "Runs COMMAND on every terminal FILE lists, many at once, and prints one result line per\n"
    "terminal as it ends: \"TERMINAL: ok\" with what the command tells, or \"TERMINAL: failed\n"
    "(result N): REASON\". With --json one JSON object a line: terminal, result, reason, and\n"
    "on success the fields the single-terminal command gives with --json.\n"
    "  --terminals FILE  one terminal a line:\n"
    "                      tcp HOST:PORT [ADDRESS]   a terminal on the network\n"
    "                      serial DEVICE [ADDRESS]   a terminal on a serial line\n"
    "                    ADDRESS 0-65535 (default 1); \"#\" starts a comment; blank lines are\n"
    "                    skipped. No default. A terminal given twice is refused, however it\n"
    "                    is written (HOSTs are compared by the address they resolve to).\n"
    "                    The terminals of one device, or of one TCP address and port, are\n"
    "                    driven one after another on one line.\n"
    "  --jobs N          terminals driven at once, 1-1000 (default 16); those sharing a line\n"
    "                    are driven one after another by one worker. Each worker\n"
    "                    needs up to 5 file descriptors: velk raises its limit to the hard\n"
    "                    limit (ulimit -Hn) at start and lowers N to what it allows, saying\n"
    "                    so on standard error.\n"
    "  --out-dir DIR     records fetch: the folder of the CSV files (default .), one per\n"
    "                    terminal: tcp-HOST-PORT-ADDRESS.csv or serial-DEVICE-ADDRESS.csv\n"
    "                    with DEVICE's whole path, '/' written '_' (serial-_dev_ttyUSB0-1.csv)\n"
    "                    and any byte but letters, digits, '.' and '-' as %XX; each with its\n"
    "                    journal, as velk records fetch; a terminal with no records and no\n"
    "                    file yet gets none (nothing is written for it)\n"
    "COMMAND is one of:\n"
    "  sn               the serial number of the card on each reader (serial terminals only)\n"
    "  records fetch    every stored record, each exactly once (see velk records --help)\n"
    "  clock sync       each terminal's clock to the host's local time\n"
    "  config show      each terminal's parameter block, serial number, model and\n"
    "                   communication test, as velk config show: the result line \"TERMINAL:\n"
    "                   ok\", then one line per value, indented by two spaces\n"
    "  config set NAME VALUE... [--secret-file FILE|-]\n"
    "                   the settings on every terminal, as velk config set (the same names,\n"
    "                   values and secret file; see velk config --help); the result line\n"
    "                   tells each one set (\"NAME = VALUE; ...\"). address is refused when\n"
    "                   FILE has more than one terminal on a serial device: they would all\n"
    "                   answer at one address.\n"
    "  list download (--ic FILE | --id FILE) (--black | --white) [--version N] [--append]\n"
    "                [--allow-empty]\n"
    "                   the list of the card numbers in FILE to every terminal, as velk list\n"
    "                   download (see velk list --help)\n"
    "The settings of config set and the list file of list download are read and checked\n"
    "once, before any terminal is touched: a bad one is a usage error and nothing is sent.\n"
    "The global options --wait and --baud apply to every terminal; --port, --tcp and\n"
    "--address are not used. A progress line (\"12/200 done, 3 failed\") is drawn on standard\n"
    "error when it is a terminal.\n"
    "Exit status: 0 every terminal succeeded; 74 one or more failed (each one's line tells\n"
    "its result code and reason); 75 one or more failed as the system ran out of file\n"
    "descriptors or memory (run it again with fewer --jobs); 72 usage (a bad line of FILE is\n"
    "named by its number).\n";

// Used when --jobs is absent; JobsWithin may still lower it by the descriptor limit.
constexpr int64_t kDefaultJobs = 16;
// Upper bound of --jobs, matching the message at its ParseInt check.
constexpr int64_t kMaxJobs = 1000;
// A terminals file larger than this is refused.
constexpr std::streamsize kMaxFileBytes = 16 * 1024 * 1024;

// The command every terminal gets; RunFleet picks it from the first one or two positional words
// and Drive switches on it.
enum class Action { Sn, RecordsFetch, ClockSync, ConfigShow, ConfigSet, ListDownload };

// The CSV file of a terminal, named by all that tells it from the others:
// tcp-HOST-PORT-ADDRESS.csv or serial-DEVICE-ADDRESS.csv with the device's
// whole path. Letters, digits, '.' and '-' stand as they are, '/' becomes
// '_', any other byte %XX: two lines name one file only when they name one
// terminal ("/dev/a/tty" and "/dev/b/tty" do not share "tty").
std::string CsvName(const FleetTerminal& t) {
    // The kind comes first, so a tcp and a serial terminal never share a name.
    std::string name = t.tcp ? "tcp-" : "serial-";
    // Escapes the host or device text byte by byte; '_' itself is not kept but becomes %5F, so a
    // '_' in the name always stands for '/'.
    for (const char ch : t.tcp ? t.host : t.where) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '-') {
            name += ch;
        } else if (c == '/') {
            name += '_';
        } else {
            // Three characters and the terminator: a space becomes %20.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    if (t.tcp) name.append("-").append(std::to_string(t.port));
    // Both kinds end with the address: serial /dev/ttyUSB0 at address 1 gives
    // serial-_dev_ttyUSB0-1.csv.
    return name.append("-").append(std::to_string(t.address)).append(".csv");
}

// What every terminal gets, read and checked before the first is touched.
struct Plan {
    // Sn until RunFleet sets the command it parsed.
    Action action = Action::Sn;
    // Folder of the CSV files; "." when --out-dir is absent or empty.
    std::string outDir;                 // records fetch
    // Settings checked once, sent unchanged to every terminal.
    std::vector<SettingValue> settings; // config set
    // Prepared once by PrepareListDownload before any terminal is touched.
    ListDownload list;                  // list download
};

// One terminal on an open session.
FleetOutcome Drive(const Plan& plan, VelkSession* s, const FleetTerminal& t) {
    // Each terminal gets a Report of its own, which FleetOutcomeOf turns, with the result code,
    // into that terminal's outcome.
    Report report(true);
    report.Quiet();
    // Failure reasons come from the library's result codes.
    report.SetReasonSource([](int code) { return LibraryReason(code); });
    switch (plan.action) {
    case Action::Sn: {
        uint8_t sn[6] = {};
        const int32_t r = VelkSessionReadCardSN(s, t.address, sn);
        // The reason carries the command name and the library's text for r.
        if (r != VELK_OK) return FleetFailure(r, "sn: " + ResultReason(r));
        report.Line(ToHex(sn, 6));
        report.Field("sn", ToHex(sn, 6));
        return FleetOutcomeOf(0, report);
    }
    case Action::ClockSync: {
        // The host's local time is taken per terminal, right before its set, so during a long run
        // each terminal gets the moment it is reached.
        const ClockTime time = HostLocalTime();
        const ClockBcd bcd = EncodeClock(time);
        const int32_t r = VelkSessionSetTerminalTime(s, t.address, bcd.data());
        if (r != VELK_OK) return FleetFailure(r, "clock sync: " + ResultReason(r));
        report.Line("clock set to " + ClockText(time));
        report.Field("time", ClockText(time));
        return FleetOutcomeOf(0, report);
    }
    case Action::RecordsFetch: {
        SessionRecordLink link(s);
        // Each terminal writes to its own file under the output folder, named by CsvName.
        const std::string path = plan.outDir + "/" + CsvName(t);
        // A terminal without records leaves no file: nothing to write or sync.
        FetchOptions options;
        options.confirmed = t.tcp;
        // With fileWhenEmpty off, a terminal without records leaves no file, so the file field
        // below is added only when the path exists.
        options.fileWhenEmpty = false;
        const int rc = FetchRecords(link, t.address, options, path, report);
        FleetOutcome o = FleetOutcomeOf(rc, report);
        // The file field is JSON text appended to the terminal's object, so it starts with a
        // comma.
        if (rc == 0)
            o.json = access(path.c_str(), F_OK) == 0 ? ",\"file\":" + JsonString(path) : "";
        return o;
    }
    case Action::ConfigShow: {
        FleetOutcome o = FleetOutcomeOf(ShowConfig(s, t.address, report), report);
        o.block = true;
        return o;
    }
    case Action::ConfigSet:
        // The settings checked once in RunFleet go to each terminal unchanged.
        return FleetOutcomeOf(SendSettings(s, t.address, plan.settings, report), report);
    case Action::ListDownload:
        return FleetOutcomeOf(DownloadList(s, t.address, plan.list, false, report), report);
    }
    // Reached only if action holds a value outside the enumerators, since each of them returns
    // above.
    return FleetFailure(kExitUsage, "no command");
}

// Reads the whole terminals file, refusing it once more than 16 MiB has been read rather than
// holding all of it.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno from the failed open gives the reason.
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    char buffer[65536];
    std::streamsize total = 0;
    // read fails on the last short chunk, yet gcount still holds its bytes: a 70000-byte file
    // reads 65536, then 4464, then stops on 0.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        total += in.gcount();
        // The check runs per chunk, so at most one chunk past 16 MiB is read before the file is
        // refused.
        if (total > kMaxFileBytes) {
            error = path + ": larger than 16 MiB";
            return false;
        }
        all.write(buffer, in.gcount());
    }
    text = all.str();
    return true;
}

// A new address given to terminals that share a serial device would have all
// of them answer at that one address, none of them reachable alone: the line
// of the second terminal on a device, or 0.
size_t SharedDeviceLine(const std::vector<FleetTerminal>& terminals) {
    // Serial devices are compared by t.where; the first line on each is kept.
    std::map<std::string, size_t> devices;
    for (const FleetTerminal& t : terminals)
        if (!t.tcp && !devices.emplace(t.where, t.line).second) return t.line;
    // 0 when every serial device appears only once.
    return 0;
}

} // namespace

int RunFleet(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    // Every option first: a positional word is only read once they are out.
    const auto file = args.Value("terminals");
    const auto jobsText = args.Value("jobs");
    const auto outDir = args.Value("out-dir");
    const auto secretFile = args.Value("secret-file");
    ListDownloadOptions listOptions;
    listOptions.Take(args);
    // The second word is read only when the first is not sn, the one single-word command.
    const auto command = args.Next();
    const auto action = command && *command != "sn" ? args.Next() : std::nullopt;
    const auto is = [&](const char* c, const char* a) {
        return command && *command == c && action && *action == a;
    };
    Plan plan;
    if (command && *command == "sn")
        plan.action = Action::Sn;
    else if (is("records", "fetch"))
        plan.action = Action::RecordsFetch;
    else if (is("clock", "sync"))
        plan.action = Action::ClockSync;
    else if (is("config", "show"))
        plan.action = Action::ConfigShow;
    else if (is("config", "set"))
        plan.action = Action::ConfigSet;
    else if (is("list", "download"))
        plan.action = Action::ListDownload;
    else if (!args.Finish())
        return call.report.Usage(args.Error(), kUsage);
    else
        return call.report.Usage(
            "say sn, records fetch, clock sync, config show, config set or list download", kUsage);
    std::string error;
    // config set hands the remaining words, and the secret file, to TakeSettings instead of
    // Finish; every other command must have none left.
    if (plan.action == Action::ConfigSet) {
        if (!TakeSettings(args, secretFile, plan.settings, error))
            return call.report.Usage("config set: " + error, kUsage);
    } else if (!args.Finish()) {
        return call.report.Usage(args.Error(), kUsage);
    }
    // --terminals has no default, and an empty value counts as absent.
    if (!file || file->empty()) return call.report.Usage("give --terminals FILE", kUsage);
    int64_t jobs = kDefaultJobs;
    if (jobsText && !ParseInt(*jobsText, 1, kMaxJobs, jobs))
        return call.report.Usage("--jobs takes 1-1000", kUsage);
    // Options that belong to one command are refused with any other, not silently ignored.
    if (outDir && plan.action != Action::RecordsFetch)
        return call.report.Usage("--out-dir is for records fetch", kUsage);
    if (secretFile && plan.action != Action::ConfigSet)
        return call.report.Usage("--secret-file is for config set", kUsage);
    if (listOptions.Any() && plan.action != Action::ListDownload)
        return call.report.Usage("--ic, --id, --black, --white, --version, --append and "
                                 "--allow-empty are for list download",
                                 kUsage);
    // The list file is read and checked here, once, so a bad list sends nothing to any terminal.
    if (plan.action == Action::ListDownload && !PrepareListDownload(listOptions, plan.list, error))
        return call.report.Usage("list download: " + error, kUsage);

    std::string text;
    // A file that cannot be read, or is too large, is a usage error named by its path.
    if (!ReadText(*file, text, error)) return call.report.Usage(error, kUsage);
    std::vector<FleetTerminal> terminals;
    // Each host once: a name is looked up once however many lines give it.
    std::map<std::string, std::string> resolved;
    // A host that fails to resolve is cached as "" and not looked up again; ParseFleetFile gets ""
    // for it.
    const auto resolve = [&resolved](const std::string& host) {
        const auto [it, fresh] = resolved.emplace(host, "");
        std::string ignored;
        if (fresh && !ResolveIpv4(host, it->second, ignored)) it->second.clear();
        return it->second;
    };
    // Errors are prefixed with the file's path.
    if (!ParseFleetFile(text, terminals, error, resolve))
        return call.report.Usage(*file + ": " + error, kUsage);
    // sn needs a serial line: the first TCP terminal in file order is named and nothing runs.
    if (plan.action == Action::Sn)
        for (const FleetTerminal& t : terminals)
            if (t.tcp)
                return call.report.Usage(*file + ": line " + std::to_string(t.line) +
                                             ": sn travels on a serial line only",
                                         kUsage);
    if (plan.action == Action::ConfigSet) {
        // Only a setting of the address matters here; any other setting may go to terminals that
        // share a device.
        const bool newAddress =
            std::any_of(plan.settings.begin(), plan.settings.end(),
                        [](const SettingValue& v) { return v.spec->id == SettingId::Address; });
        if (const size_t line = SharedDeviceLine(terminals); newAddress && line != 0)
            return call.report.Usage(*file + ": line " + std::to_string(line) +
                                         ": a second terminal on the same serial device; one "
                                         "address for all of them would leave none reachable "
                                         "alone: set address one terminal at a time",
                                     kUsage);
    }
    // Set for every command but used only by records fetch.
    plan.outDir = outDir && !outDir->empty() ? *outDir : ".";
    if (plan.action == Action::RecordsFetch) {
        struct stat st {};
        // Checked before any terminal is driven, so a missing folder is one usage error, not one
        // failure per terminal.
        if (stat(plan.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return call.report.Usage("--out-dir " + plan.outDir + ": not a folder", kUsage);
    }

    // Each terminal driven at once holds a few descriptors: no more at once
    // than the limit allows (raised to the hard limit at start).
    const size_t limit = DescriptorLimit();
    // JobsWithin weighs the requested jobs against the limit and the descriptors already open; the
    // note says how far it was lowered.
    const size_t fit = JobsWithin(static_cast<size_t>(jobs), limit, OpenDescriptors());
    if (fit < static_cast<size_t>(jobs))
        call.report.Note("fleet: --jobs " + std::to_string(jobs) + " lowered to " +
                         std::to_string(fit) + ": the descriptor limit is " +
                         std::to_string(limit) + " and each terminal driven at once needs up to " +
                         std::to_string(kDescriptorsPerWorker));

    call.report.Suppress(); // each terminal's line is written as it ends
    FleetRunOptions options;
    // fit, not jobs: the count after lowering.
    options.jobs = fit;
    options.json = call.global.json;
    options.waitMs = call.global.waitMs;
    // --wait and --baud reach every terminal through these options; --port, --tcp and --address
    // are not read here.
    options.baud = call.global.baud;
    // The progress line appears only with text output and a terminal on standard error, so JSON
    // lines stay one object each.
    options.progress = !call.global.json && isatty(STDERR_FILENO) == 1;
    const FleetTally tally = RunFleetJob(
        terminals, [&plan](VelkSession* s, const FleetTerminal& t) { return Drive(plan, s, t); },
        options);
    // Out of descriptors or memory: a rerun with fewer --jobs helps, so say that.
    if (tally.outOfResources > 0) return kExitNoResources;
    // Any other failure gives kExitFleetFailed; resource failures above take precedence over it.
    return tally.failed == 0 ? 0 : kExitFleetFailed;
}

} // namespace velk::cli
