// velk records: fetch the terminal's stored records into a CSV file, each
// exactly once: a batch is noted in the journal beside the file, then
// appended and synced, and only then deleted on the terminal (RecvRecord,
// DeleteRecord), one run per terminal at a time (GetTerminalSN names it);
// or clear them all (ClearRecord).
#include "command.h"
#include "config_decode.h"
#include "journal_file.h"
#include "record_csv.h"
#include "record_file.h"
#include "record_journal.h"
#include "terminal.h"
#include "terminal_lock.h"
#include "velk100.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velk::cli {

namespace {

// Printed by --help and with each usage error. Its account of the journal, the lock and the exit
// statuses follows what Fetch does below.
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
    "  One run per terminal at a time, by any route: a lock named by the terminal's serial\n"
    "  number in $XDG_RUNTIME_DIR/velk (or /tmp/velk-UID), held while the run lasts.\n"
    "  FILE is CSV: the header sequence,card_sn,card_no,time,kind,raw, then one line per\n"
    "  record (see the layout below). A FILE that is not such a file is refused and left as\n"
    "  it is.\n"
    "  Exit status: 0 every record fetched; a result code of the library when the terminal or\n"
    "  the line failed (9 also for a terminal that keeps what it is told to delete): run it\n"
    "  again; 2 FILE or its journal cannot be used; 70 another run is using the terminal (try\n"
    "  again later); 71 the journal notes another terminal or does not fit FILE: nothing is\n"
    "  fetched until a person settles it (run it against the terminal it names, or remove the\n"
    "  journal once that terminal's records are known to be safe).\n"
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

// Fetches in a row that bring only records already written: the terminal
// does not drop what it is told to.
constexpr int kMaxStaleFetches = 3;

// Tallies for the closing summary. Each pass adds its batch to fetched and to exactly one of
// written or already, so fetched always equals written plus already. deleted grows only after
// DeleteRecord succeeds, so it is smaller than fetched only when a delete failed, and then by that
// batch.
struct Counts {
    int64_t fetched = 0;
    int64_t written = 0;
    int64_t already = 0;
    int64_t deleted = 0;
};

// The total the terminal tells: its communication test answers its stored
// record count in bytes 6-7.
size_t TotalRecords(int32_t address) {
    // Bytes 6-7 are read low byte first: 0x2C then 0x01 give 300. A failed test gives kNoTotal,
    // and progress is then shown without a total instead of stopping the fetch.
    uint8_t answer[8] = {};
    if (ComminateTest(address, answer) != VELK_OK) return Progress::kNoTotal;
    return static_cast<size_t>(answer[6] | (answer[7] << 8));
}

// The batch begins with exactly the noted records.
bool BeginsWith(const RecordBytes* batch, size_t n, const JournalNote& note) {
    // The size check comes first so std::equal never reads past the got records of batch: a noted
    // batch of 20 cannot begin a fetch that brought 5.
    return note.records.size() <= n && std::equal(note.records.begin(), note.records.end(), batch);
}

// What the note left by the last run means for the records file: the noted
// batch is in it (its delete may be pending), or its lines were cut short
// (cut back: the delete never went out), or the file does not fit the note.
enum class NoteState { Pending, Void, Foreign };

// Decides from the file alone. Its size must lie between the note's before and after sizes, and
// the bytes from fileBefore must be a prefix of the note's lines. All of them present means the
// batch was appended (Pending). A shorter prefix means the append was cut, so the file is cut back
// to fileBefore (Void). For example, before 1000, lines of 300 bytes and a matching file of 1120
// bytes is cut to 1000. Anything else, or a failed read or cut, is Foreign.
NoteState Settle(RecordFile& file, const JournalNote& note, std::string& error) {
    const std::string lines = NoteLines(note);
    if (file.Size() < note.fileBefore || file.Size() > note.fileAfter) return NoteState::Foreign;
    std::string there;
    if (!file.ReadFrom(note.fileBefore, lines.size(), there, error)) return NoteState::Foreign;
    if (lines.compare(0, there.size(), there) != 0) return NoteState::Foreign;
    if (there.size() == lines.size()) return NoteState::Pending;
    return file.CutTo(note.fileBefore, error) ? NoteState::Void : NoteState::Foreign;
}

// Works in a fixed order: terminal, serial number, records file, the lock named by that serial,
// then the journal, whose note is settled before anything is fetched. Each batch is noted, then
// appended, then deleted on the terminal. A run stopped at any step therefore leaves either a note
// that Settle can resolve or nothing pending.
int Fetch(Invocation& call, const std::string& path) {
    Report& report = call.report;
    // The terminal first: a run that cannot reach it leaves nothing behind
    // (no records file, journal or lock).
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, report)) return rc;
    const int32_t addr = call.global.address;
    const bool confirmed = !call.global.tcp.empty(); // the terminal answers its deletes

    // The first kSerialBytes of the identity block, as hex, name this terminal for the lock and in
    // every note. This is what lets a note from another terminal be recognised and refused below.
    uint8_t identity[kIdentityBytes] = {};
    if (int32_t r = GetTerminalSN(addr, identity); r != VELK_OK)
        return report.Fail("records fetch: reading the terminal's serial number", r);
    const std::string serial = ToHex(identity, kSerialBytes);
    RecordFile file;
    std::string error;
    if (!file.Open(path, error)) return report.Fail("records fetch", kExitUsage, error);
    if (file.DroppedUnfinishedLine())
        report.Line(path + ": an unfinished last line (a write cut short) was dropped");
    TerminalLock lock;
    // Busy means another run holds this terminal's lock; the run ends before the journal is
    // opened.
    switch (lock.Take(serial, error)) {
    case TerminalLock::Result::Taken:
        break;
    case TerminalLock::Result::Busy:
        return report.Fail("records fetch", kExitTerminalBusy, error);
    case TerminalLock::Result::Failed:
        return report.Fail("records fetch", kExitUsage, error);
    }

    JournalFile journal;
    std::string text;
    if (!journal.Open(path + ".journal", text, error))
        return report.Fail("records fetch", kExitUsage, error);
    JournalNote note;
    bool pending = false;
    // Only a whole Note carries a batch to settle. Empty and Torn start fresh, and Bad refuses the
    // journal without changing it.
    switch (ParseJournalNote(text, note)) {
    case JournalText::Empty:
        break;
    case JournalText::Torn:
        // Cut short while written: its batch was not written yet.
        report.Line(journal.Path() + ": an unfinished note (written before its batch) was dropped");
        break;
    case JournalText::Bad:
        return report.Fail("records fetch", kExitJournalForeign,
                           journal.Path() +
                               ": not a journal of velk records fetch; it is left as it is");
    case JournalText::Note:
        // A note for another terminal or address is refused, not settled. Its pending delete
        // belongs to that terminal, and Settle could cut the file back.
        if (note.terminal != serial || note.address != addr)
            return report.Fail("records fetch", kExitJournalForeign,
                               journal.Path() + ": a delete for terminal " + note.terminal +
                                   " at address " + std::to_string(note.address) +
                                   " may be pending, not for this one (" + serial + " at address " +
                                   std::to_string(addr) + "): fetch from that terminal into " +
                                   path + " first");
        switch (Settle(file, note, error)) {
        case NoteState::Pending:
            pending = true;
            break;
        case NoteState::Void:
            report.Line(path + ": the lines of a batch cut short were dropped (fetched again)");
            break;
        case NoteState::Foreign:
            return report.Fail("records fetch", kExitJournalForeign,
                               path + " does not hold the batch its journal " + journal.Path() +
                                   " notes" + (error.empty() ? "" : " (" + error + ")") +
                                   "; both are left as they are");
        }
        // A Void note's batch is not in the file, so the note is cleared and pending stays false;
        // its records, still on the terminal, are written again as new. A Pending note is kept
        // until its delete is known to have arrived.
        if (!pending && !journal.Clear(error))
            return WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
        break;
    }

    Counts n;
    int status = 0;
    {
        // The count is asked for only when progress is shown, which saves one exchange with the
        // terminal otherwise.
        size_t total = call.global.progress ? TotalRecords(addr) : Progress::kNoTotal;
        Progress progress(stdout, call.global.progress, "fetching records", total);
        // Counts the fetches in a row that bring back the noted batch; any new batch resets it.
        int stale = 0;
        for (;;) {
            // On the way in, the number of records data has room for; on the way out, the number
            // RecvRecord put there.
            int32_t count = static_cast<int32_t>(kRecordsPerFetch);
            uint8_t data[kRecordsPerFetch * kRecordBytes];
            const int32_t r = RecvRecord(addr, &count, data, sizeof data);
            if (r == VELK_RECORD_OUTCOME) { // none left: any delete sent reached the terminal
                if (pending && !journal.Clear(error))
                    status =
                        WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
                pending = false;
                break;
            }
            if (r != VELK_OK) {
                status = report.Fail("records fetch", r);
                break;
            }
            if (count <= 0) { // data, but not one whole record
                status = report.Fail("records fetch", VELK_BAD_LENGTH);
                break;
            }
            const auto got = static_cast<size_t>(count); // at most 20: they fitted data
            RecordBytes batch[kRecordsPerFetch];
            for (size_t i = 0; i < got; ++i)
                std::memcpy(batch[i].data(), data + i * kRecordBytes, kRecordBytes);

            int32_t toDelete = 0;
            // The noted batch has come back. On the serial line every delete leaves pending set,
            // so this test on the next fetch shows whether the delete arrived.
            if (pending && BeginsWith(batch, got, note)) {
                // The noted batch, in the file already: its delete did not reach
                // the terminal. Deleted only.
                if (++stale > kMaxStaleFetches) {
                    status = report.Fail("records delete", VELK_REFUSED,
                                         "the terminal keeps the records it was told to delete");
                    break;
                }
                // Only the noted records are deleted, not all got. A note of 5 at the head of a
                // fetch of 20 deletes 5, and the other 15 come back on the next fetch, where they
                // are written as new.
                toDelete = static_cast<int32_t>(note.records.size());
                n.already += toDelete;
            } else {
                // Every record here is new (a noted delete reached the terminal).
                stale = 0;
                std::string lines;
                for (size_t i = 0; i < got; ++i)
                    lines += FormatRecordLine(batch[i]);
                // The note fixes where the lines go: from the current size to that size plus their
                // length, so size 1000 with 300 bytes of lines gives 1000 and 1300. It is written
                // before the append, so a run stopped between the two leaves a note that Settle
                // can compare against the file.
                note = JournalNote{serial, addr, file.Size(), file.Size() + lines.size(),
                                   std::vector<RecordBytes>(batch, batch + got)};
                if (!journal.Write(FormatJournalNote(note), error)) {
                    status =
                        WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
                    break;
                }
                // A failure here ends the run with the note already written, and the next run's
                // Settle judges the file against it.
                if (!file.Append(lines, error)) {
                    status = WriteFailure(report, "records fetch: " + path, file.Errno());
                    break;
                }
                pending = true;
                toDelete = count;
                n.written += count;
            }
            // Counted before the delete, so a batch whose DeleteRecord fails is still reported as
            // fetched but not as deleted.
            n.fetched += toDelete;
            // Only now, with the batch safely in the file.
            const int32_t d = DeleteRecord(addr, toDelete);
            if (d != VELK_OK) {
                status = report.Fail("records delete", d);
                break;
            }
            n.deleted += toDelete;
            // Over TCP, the OK is the terminal's own answer, so the note can go. On the serial
            // line pending stays set, and the next fetch's BeginsWith decides.
            if (confirmed) { // the terminal said it dropped them
                if (!journal.Clear(error)) {
                    status =
                        WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
                    break;
                }
                pending = false;
            }
            // A terminal that gains records during the run can deliver more than the count it gave
            // at the start, so the total is raised to match.
            if (total != Progress::kNoTotal && static_cast<size_t>(n.fetched) > total)
                progress.SetTotal(total = static_cast<size_t>(n.fetched));
            progress.Update(static_cast<size_t>(n.fetched));
        }
    }
    // A pending note stays on disk for the next run to settle; otherwise the emptied journal file
    // is removed.
    if (!pending) journal.RemoveIfEmpty();
    // The summary is printed even when the loop ended on a failure, and status, set by whatever
    // ended the loop, is returned.
    std::string line = "fetched " + std::to_string(n.fetched) +
                       " records: " + std::to_string(n.written) + " written to " + path;
    if (n.already > 0) line += ", " + std::to_string(n.already) + " already in it";
    report.Line(line + "; " + std::to_string(n.deleted) + " deleted on the terminal");
    report.Field("file", path);
    report.Field("fetched", n.fetched);
    report.Field("written", n.written);
    report.Field("already_written", n.already);
    report.Field("deleted", n.deleted);
    return status;
}

// Unlike fetch, it takes no lock and touches no records file or journal.
int Clear(Invocation& call) {
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t r = ClearRecord(call.global.address);
    if (r != VELK_OK) return call.report.Fail("records clear", r);
    call.report.Line("records cleared");
    call.report.Field("records", std::string("cleared"));
    return 0;
}

} // namespace

// The option, the action word and Finish are all handled before the action is judged, so a stray
// word is reported as an argument error. fetch requires --out and clear refuses it.
int RunRecords(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(kUsage);
    const auto out = args.Value("out");
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (action && *action == "fetch") {
        if (!out || out->empty()) return call.report.Usage("give --out FILE.csv", kUsage);
        return Fetch(call, *out);
    }
    if (action && *action == "clear") {
        if (out) return call.report.Usage("clear takes no --out", kUsage);
        return Clear(call);
    }
    return call.report.Usage("say fetch or clear", kUsage);
}

} // namespace velk::cli
