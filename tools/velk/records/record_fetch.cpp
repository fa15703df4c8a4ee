// Fetching a terminal's stored records into a CSV file, each exactly once:
// a batch is noted in the journal beside the file, then appended and synced,
// and only then deleted on the terminal (RecvRecord, DeleteRecord), one run
// per terminal at a time (GetTerminalSN names it). velk records fetch runs it
// on the line's session (terminal.h), velk fleet on a handle session per worker.
#include "records/record_fetch.h"

#include "config/config_decode.h"
#include "core/args.h"
#include "files/terminal_lock.h"
#include "records/journal_file.h"
#include "records/record_csv.h"
#include "records/record_file.h"
#include "records/record_journal.h"
#include "velk100.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velk::cli {

namespace {

// Fetches in a row that bring only records already written: the terminal
// does not drop what it is told to.
constexpr int kMaxStaleFetches = 3;

struct Counts {
    int64_t fetched = 0;
    int64_t written = 0;
    int64_t already = 0;
    int64_t deleted = 0;
};

// The total the terminal tells: its communication test answers its stored
// record count in bytes 6-7.
size_t TotalRecords(RecordLink& link, int32_t address) {
    uint8_t answer[8] = {};
    if (link.ComminateTest(address, answer) != VELK_OK) return Progress::kNoTotal;
    return static_cast<size_t>(answer[6] | (answer[7] << 8));
}

// The batch begins with exactly the noted records.
bool BeginsWith(const RecordBytes* batch, size_t n, const JournalNote& note) {
    return note.records.size() <= n && std::equal(note.records.begin(), note.records.end(), batch);
}

// What the note left by the last run means for the records file: the noted
// batch is in it (its delete may be pending), or its lines were cut short
// (cut back: the delete never went out), or the file does not fit the note.
enum class NoteState { Pending, Void, Foreign };

NoteState Settle(RecordFile& file, const JournalNote& note, std::string& error) {
    const std::string lines = NoteLines(note);
    if (file.Size() < note.fileBefore || file.Size() > note.fileAfter) return NoteState::Foreign;
    std::string there;
    if (!file.ReadFrom(note.fileBefore, lines.size(), there, error)) return NoteState::Foreign;
    if (lines.compare(0, there.size(), there) != 0) return NoteState::Foreign;
    if (there.size() == lines.size()) return NoteState::Pending;
    return file.CutTo(note.fileBefore, error) ? NoteState::Void : NoteState::Foreign;
}

} // namespace

int32_t SessionRecordLink::GetTerminalSN(int32_t addr, uint8_t* identity) {
    return VelkSessionGetTerminalSN(session_, addr, identity);
}
int32_t SessionRecordLink::ComminateTest(int32_t addr, uint8_t* out8) {
    return VelkSessionComminateTest(session_, addr, out8);
}
int32_t SessionRecordLink::RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) {
    return VelkSessionRecvRecord(session_, addr, count, buffer, size);
}
int32_t SessionRecordLink::DeleteRecord(int32_t addr, int32_t count) {
    return VelkSessionDeleteRecord(session_, addr, count);
}

int FetchRecords(RecordLink& link, int32_t addr, const FetchOptions& options,
                 const std::string& path, Report& report) {
    const bool confirmed = options.confirmed;
    const bool showProgress = options.showProgress;

    uint8_t identity[kIdentityBytes] = {};
    if (int32_t r = link.GetTerminalSN(addr, identity); r != VELK_OK)
        return report.Fail("records fetch: reading the terminal's serial number", r);
    const std::string serial = ToHex(identity, kSerialBytes);
    RecordFile file;
    std::string error;
    if (!file.Open(path, options.fileWhenEmpty, error))
        return OpenFailure(report, "records fetch", file.Errno(), error);
    if (file.DroppedUnfinishedLine())
        report.Line(path + ": an unfinished last line (a write cut short) was dropped");
    TerminalLock lock;
    switch (lock.Take(serial, error)) {
    case TerminalLock::Result::Taken:
        break;
    case TerminalLock::Result::Busy:
        return report.Fail("records fetch", kExitTerminalBusy, error);
    case TerminalLock::Result::Failed:
        return OpenFailure(report, "records fetch", lock.Errno(), error);
    }

    JournalFile journal;
    std::string text;
    if (!journal.Open(path + ".journal", text, error))
        return OpenFailure(report, "records fetch", journal.Errno(), error);
    JournalNote note;
    bool pending = false;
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
        if (note.terminal != serial || note.address != addr)
            return report.Fail("records fetch", kExitJournalForeign,
                               journal.Path() + ": a delete for terminal " + note.terminal +
                                   " at address " + std::to_string(note.address) +
                                   " may be pending, not for this one (" + serial + " at address " +
                                   std::to_string(addr) + "): fetch from that terminal into " +
                                   path + " first");
        // The note speaks of the file: it is judged against what is there.
        if (!file.Make(error)) return OpenFailure(report, "records fetch", file.Errno(), error);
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
        if (!pending && !journal.Clear(error))
            return WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
        break;
    }

    Counts n;
    int status = 0;
    {
        size_t total = showProgress ? TotalRecords(link, addr) : Progress::kNoTotal;
        Progress progress(stdout, showProgress, "fetching records", total);
        int stale = 0;
        for (;;) {
            int32_t count = static_cast<int32_t>(kRecordsPerFetch);
            uint8_t data[kRecordsPerFetch * kRecordBytes];
            const int32_t r = link.RecvRecord(addr, &count, data, sizeof data);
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
            if (pending && BeginsWith(batch, got, note)) {
                // The noted batch, in the file already: its delete did not reach
                // the terminal. Deleted only.
                if (++stale > kMaxStaleFetches) {
                    status = report.Fail("records delete", VELK_REFUSED,
                                         "the terminal keeps the records it was told to delete");
                    break;
                }
                toDelete = static_cast<int32_t>(note.records.size());
                n.already += toDelete;
            } else {
                // Every record here is new (a noted delete reached the terminal).
                stale = 0;
                // The first batch of a terminal that had no file: made now,
                // header and folder entry synced, before the note names it.
                if (!file.Make(error)) {
                    status = OpenFailure(report, "records fetch", file.Errno(), error);
                    break;
                }
                std::string lines;
                for (size_t i = 0; i < got; ++i)
                    lines += FormatRecordLine(batch[i]);
                note = JournalNote{serial, addr, file.Size(), file.Size() + lines.size(),
                                   std::vector<RecordBytes>(batch, batch + got)};
                if (!journal.Write(FormatJournalNote(note), error)) {
                    status =
                        WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
                    break;
                }
                if (!file.Append(lines, error)) {
                    status = WriteFailure(report, "records fetch: " + path, file.Errno());
                    break;
                }
                pending = true;
                toDelete = count;
                n.written += count;
            }
            n.fetched += toDelete;
            // Only now, with the batch safely in the file.
            const int32_t d = link.DeleteRecord(addr, toDelete);
            if (d != VELK_OK) {
                status = report.Fail("records delete", d);
                break;
            }
            n.deleted += toDelete;
            if (confirmed) { // the terminal said it dropped them
                if (!journal.Clear(error)) {
                    status =
                        WriteFailure(report, "records fetch: " + journal.Path(), journal.Errno());
                    break;
                }
                pending = false;
            }
            if (total != Progress::kNoTotal && static_cast<size_t>(n.fetched) > total)
                progress.SetTotal(total = static_cast<size_t>(n.fetched));
            progress.Update(static_cast<size_t>(n.fetched));
        }
    }
    if (!pending) journal.RemoveIfEmpty();
    std::string line = "fetched " + std::to_string(n.fetched) + " records: " +
                       (file.Made() ? std::to_string(n.written) + " written to " + path
                                    : std::string("no file made"));
    if (n.already > 0) line += ", " + std::to_string(n.already) + " already in it";
    report.Line(line + "; " + std::to_string(n.deleted) + " deleted on the terminal");
    if (file.Made()) report.Field("file", path);
    report.Field("fetched", n.fetched);
    report.Field("written", n.written);
    report.Field("already_written", n.already);
    report.Field("deleted", n.deleted);
    return status;
}

} // namespace velk::cli
