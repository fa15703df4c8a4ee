// velk records: fetch the terminal's stored records into a CSV file, each
// exactly once: a batch is noted in the journal beside the file, then
// appended and synced, and only then deleted on the terminal (RecvRecord,
// DeleteRecord), one run per terminal at a time (GetTerminalSN names it);
// or clear them all (ClearRecord).
#include "core/command.h"
#include "records/record_fetch.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <string>

namespace velk::cli {

namespace {

// Printed for --help and with each usage error of RunRecords. The column layout it gives is the
// one FormatRecordLine writes, and its exit statuses are those FetchRecords returns, so it has to
// change with them.
const char kUsage[] =
    "usage: velk records fetch --out FILE.csv\n"
    "       velk records clear\n"
    "  --out FILE      fetch: the CSV file, created (mode 0600) or continued; no default\n"
    "fetch: fetches every record the terminal holds, 20 at a time, each exactly once into FILE.\n"
    "  Each batch is appended to FILE and synced to the disk before the terminal is told to\n"
    "  delete it, so a line or a program that dies mid-way loses nothing: run the same command\n"
    "  again and it continues the file (the header is written once; an unfinished last line, a\n"
    "  write cut short, is dropped and its records are fetched again).\n"
    "  The journal FILE.journal (beside FILE, 0600 like FILE) keeps it from writing a record\n"
    "  twice. Before a batch is appended it notes the terminal (serial number and address),\n"
    "  FILE's size before and after the batch and the batch's records, synced; it is emptied\n"
    "  once the delete is known to have reached the terminal (its answer over TCP; on the\n"
    "  serial line, which answers no delete, the next fetch shows it). A note left by a run that\n"
    "  stopped is settled first: when the terminal's first records are exactly the noted batch,\n"
    "  they are only deleted, not written again; otherwise every record fetched is new (a\n"
    "  terminal that was reset may deliver the same records again: they are written). The file\n"
    "  is removed when nothing is pending. Its lines: \"velk records journal 1\", \"terminal SN\n"
    "  address N\", \"file BEFORE AFTER\", \"records N\", N records in hex, \"end CHECKSUM\".\n"
    "  One run per terminal at a time on this machine, by any route and any user: a lock\n"
    "  file velk-terminal-SN.lock named by the terminal's serial number, in /run/lock (else\n"
    "  /var/lock, else /tmp), held while the run lasts and kept for the next one.\n"
    "  FILE is CSV: the header sequence,card_sn,card_no,time,kind,raw, then one line per\n"
    "  record (see the layout below). A FILE that is not such a file is refused and left as\n"
    "  it is.\n"
    "  Exit status: 0 every record fetched; a result code of the library when the terminal or\n"
    "  the line failed (9 also for a terminal that keeps what it is told to delete): run it\n"
    "  again; 67-69 writing FILE or its journal failed (the system's reason is told); 70\n"
    "  another run is using the terminal (its pid and user are told; try again later); 71 the\n"
    "  journal notes another terminal or does not fit FILE: nothing is fetched until a person\n"
    "  settles it (run it against the terminal it names, or remove the journal once that\n"
    "  terminal's records are known to be safe); 72 FILE, its journal or the lock file cannot\n"
    "  be used; 75 out of file descriptors or memory.\n"
    "clear: deletes every record on the terminal without fetching it.\n"
    "A record is 28 bytes, the same whether stored (records fetch) or sent by the terminal\n"
    "in real time (velk serve prints those); the columns of FILE and the fields serve prints:\n"
    "  bytes 0-3    sequence number, low byte first        column sequence (decimal)\n"
    "  bytes 4-7    the card's serial number               column card_sn (8 hex digits, the\n"
    "                                                      first 4 bytes sn prints), card_no\n"
    "                                                      (the same read as a little-endian\n"
    "                                                      number, as list check takes it)\n"
    "  bytes 8-14   the terminal's clock in BCD: year      column time (YYYY-MM-DD hh:mm:ss;\n"
    "               (2 bytes, 20 24), month, day, hour,    empty when the bytes are not a\n"
    "               minute, second                         sound date and time)\n"
    "  byte 15      the kind of event                      column kind (decimal; empty with\n"
    "                                                      no time)\n"
    "  bytes 16-27  not decoded                            only in raw\n"
    "  all 28       column raw (56 hex digits)\n";

// A failure to open the terminal is returned as it is, before any file is touched; otherwise the
// result is FetchRecords' status, and FetchRecords reports its own failures.
int Fetch(Invocation& call, const std::string& path) {
    // The terminal first: a run that cannot reach it leaves nothing behind
    // (no records file, journal or lock).
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    // Wraps the open session, so FetchRecords sends its commands through the RecordLink interface,
    // as it does with a handle session.
    SessionRecordLink link(call.terminal.Session());
    FetchOptions options;
    // Only a TCP connection counts as confirmed: there the delete is answered, so the journal is
    // emptied right after each delete. On the serial line the note stays pending until the next
    // fetch shows the records gone.
    options.confirmed = !call.global.tcp.empty();
    // main sets progress only when standard output is a terminal and --json is not given.
    options.showProgress = call.global.progress;
    // The address is the one from --address, and it is also written into each journal note.
    return FetchRecords(link, call.global.address, options, path, call.report);
}

// Deletes every record in one command and touches no records file, journal or lock file.
int Clear(Invocation& call) {
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    // Any result other than VELK_OK becomes the exit status through Report::Fail.
    const int32_t r = VelkSessionClearRecord(call.terminal.Session(), call.global.address);
    if (r != VELK_OK) return call.report.Fail("records clear", r);
    call.report.Line("records cleared");
    // The same outcome, given as a field alongside the line.
    call.report.Field("records", std::string("cleared"));
    return 0;
}

} // namespace

// The options and the action word are read, and a false Finish becomes a usage error, before any
// terminal is opened, so a bad command line starts neither a fetch nor a clear.
int RunRecords(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const auto out = args.Value("out");
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (action && *action == "fetch") {
        // An empty --out= counts as missing, as there is no default file.
        if (!out || out->empty()) return call.report.Usage("give --out FILE.csv", kUsage);
        return Fetch(call, *out);
    }
    if (action && *action == "clear") {
        // --out is refused with clear, not ignored.
        if (out) return call.report.Usage("clear takes no --out", kUsage);
        return Clear(call);
    }
    // A missing action word, or any other word, ends here with the usage text.
    return call.report.Usage("say fetch or clear", kUsage);
}

} // namespace velk::cli
