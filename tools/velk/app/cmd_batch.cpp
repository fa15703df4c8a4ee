// velk batch: runs commands from a file or standard input, one per line, in
// one session: the line (port or connection) is opened once, at the first
// command that needs it, and closed at the end.
#include "app/batch_line.h"
#include "app/global_options.h"
#include "app/run_command.h"
#include "core/command.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk [OPTIONS] batch [--stop-on-error] [FILE|-]\n"
    "Runs the commands of FILE (default -: standard input), one per line, in one session:\n"
    "the port or connection is opened once, at the first command that needs it.\n"
    "  A line is a command as on the command line without \"velk\": its name, its arguments\n"
    "  and options, e.g. `sn`, `read --block 4 --key FFFFFFFFFFFF`, `led on`. Words are split\n"
    "  at blanks; '...' and \"...\" quote (\\\" and \\\\ inside \"...\"), a backslash takes the\n"
    "  next character as it is. Blank lines and lines starting with # are skipped; a # at the\n"
    "  start of a word starts a comment to the end of the line. A line may be at most 4096\n"
    "  bytes: a longer one is refused (a usage error, 72) and not run.\n"
    "  A line may give --address N and --wait MS for its command alone; --port, --tcp, --baud\n"
    "  and --json belong to the batch (give them before batch; a line giving other values is\n"
    "  refused). batch and serve do not run in a batch. With the commands read from standard\n"
    "  input, a command's own standard input is empty (use a file, not -, for --record and\n"
    "  the like).\n"
    "Output: each command's output as it would print alone, in order; errors on standard\n"
    "  error start with \"velk: line N:\". With --json exactly one JSON object per command,\n"
    "  one per line, with \"line\":N (the line of FILE) first, then \"result\" and the fields.\n"
    "  --stop-on-error   stop at the first command that fails (default: go on with the next)\n"
    "Exit status: 0 when every command succeeded, else the exit status of the first command\n"
    "  that failed (a line refused as above counts as 72); 72 when FILE cannot be read.\n";

// The batch's own options: a line may not change them.
bool SameLine(const GlobalOptions& a, const GlobalOptions& b) {
    return a.port == b.port && a.tcp == b.tcp && a.baud == b.baud && a.json == b.json;
}

// Standard input for the commands is emptied while the batch reads it, so
// that no command takes the lines that follow: the batch reads through a copy
// of the descriptor. nullptr on failure (errno set).
FILE* TakeStandardInput() {
    const int copy = dup(STDIN_FILENO);
    if (copy < 0) return nullptr;
    const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty < 0 || dup2(empty, STDIN_FILENO) < 0) {
        const int saved = errno;
        if (empty >= 0) close(empty);
        close(copy);
        errno = saved;
        return nullptr;
    }
    close(empty);
    return fdopen(copy, "r");
}

class Batch {
  public:
    Batch(Invocation& call, bool stopOnError) : call_(call), stopOnError_(stopOnError) {}

    // Runs every line; returns the exit status of the batch.
    int Run(FILE* in) {
        BatchLineReader reader(in);
        std::string line;
        for (;;) {
            const auto got = reader.Next(line);
            if (got == BatchLineReader::Got::End) break;
            if (got == BatchLineReader::Got::Error)
                return Finish(call_.report.Fail("batch: reading the commands", kExitUsage,
                                                std::strerror(errno)));
            const size_t number = reader.LineNumber();
            const int status = got == BatchLineReader::Got::TooLong
                                   ? Refuse(number, "longer than " + std::to_string(kMaxBatchLine) +
                                                        " bytes: not run")
                                   : RunLine(number, line);
            if (status < 0) continue; // nothing to run on the line
            if (status != 0 && first_ == 0) first_ = status;
            if (output_ != 0) break; // standard output is gone: nothing more can be told
            if (status != 0 && stopOnError_) break;
        }
        return Finish(first_);
    }

  private:
    // The status of the line's command, or -1 for a line with none.
    int RunLine(size_t number, const std::string& line) {
        std::vector<std::string> words;
        std::string error;
        if (!SplitBatchLine(line, words, error)) return Refuse(number, error);
        if (words.empty()) return -1;
        GlobalOptions options = call_.global;
        GlobalWords parsed;
        if (!TakeGlobalOptions(words, options, parsed, error)) return Refuse(number, error);
        if (parsed.help || parsed.version || parsed.command.empty())
            return Refuse(number, "give a command (velk --help lists them)");
        if (!SameLine(options, call_.global))
            return Refuse(number, "--port, --tcp, --baud and --json belong to the batch: give "
                                  "them before batch");
        const std::string& name = parsed.command[0];
        if (name == "batch" || name == "serve")
            return Refuse(number, name + " does not run in a batch");
        options.inBatch = true;
        Args args(std::vector<std::string>(parsed.command.begin() + 1, parsed.command.end()));
        for (const std::string_view option : GlobalOptionNames())
            args.Know(std::string(option));
        Report report(options.json);
        Prepare(report, number);
        Invocation call{options, args, report, call_.terminal};
        // Help asked for is text, or with --json the line's one object.
        return Emit(report, RunCommand(name, call));
    }

    // A line that cannot be run: a usage error of its own.
    int Refuse(size_t number, const std::string& error) {
        Report report(call_.global.json);
        Prepare(report, number);
        report.SetCommand("batch");
        return Emit(report, report.Usage(error));
    }

    void Prepare(Report& report, size_t number) {
        report.LeadField("line", static_cast<int64_t>(number));
        report.SetPrefix("line " + std::to_string(number) + ": ");
    }

    int Emit(const Report& report, int status) {
        if (output_ != 0) return status;
        output_ = report.Emit(stdout, status);
        if (output_ == 0) return status;
        Report failure(false);
        const int failed = WriteFailure(failure, "writing to standard output", output_);
        return status != 0 ? status : failed;
    }

    int Finish(int status) {
        call_.report.Suppress(); // every result was told with its line
        return status;
    }

    Invocation& call_;
    bool stopOnError_;
    int first_ = 0;
    int output_ = 0; // errno of a failed write to standard output
};

} // namespace

int RunBatch(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const bool stopOnError = args.Flag("stop-on-error");
    const auto file = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error());
    if (call.global.inBatch) return call.report.Usage("batch does not run in a batch");
    const std::string path = file.value_or("-");
    FILE* in = path == "-" ? TakeStandardInput() : std::fopen(path.c_str(), "r");
    if (in == nullptr)
        return call.report.Fail("batch: " + (path == "-" ? "standard input" : path), kExitUsage,
                                std::strerror(errno));
    Batch batch(call, stopOnError);
    const int status = batch.Run(in);
    std::fclose(in);
    return status;
}

} // namespace velk::cli
