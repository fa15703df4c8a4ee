// velk records: fetch the terminal's stored records into a CSV file, deleting
// each batch on the terminal only once it is safely in the file (RecvRecord,
// DeleteRecord), or clear them all (ClearRecord).
#include "command.h"
#include "record_csv.h"
#include "record_file.h"
#include "terminal.h"
#include "velk100.h"

#include <cstring>
#include <string>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk records fetch --out FILE.csv\n"
    "       velk records clear\n"
    "fetch: fetches every record the terminal holds, 20 at a time. Each batch is appended to\n"
    "  FILE and synced to the disk before the terminal is told to delete it, so a line or a\n"
    "  program that dies mid-way loses nothing: run the same command again and it continues\n"
    "  the file (the header is written once; an unfinished last line, a write cut short, is\n"
    "  dropped and its records are fetched again).\n"
    "  No record is written twice: when a fetched batch begins with the file's last records\n"
    "  (the same bytes in the same order), their delete never reached the terminal; they are\n"
    "  not written again, only deleted. This relies on records differing from one another\n"
    "  (each carries a sequence number and the time).\n"
    "  Columns: sequence, card_sn (the card's serial number in hex, as sn shows it), card_no\n"
    "  (the same as a number, as the list commands take it), time (YYYY-MM-DD hh:mm:ss, empty\n"
    "  when the record's clock bytes are no date), kind, raw (the whole 28-byte record in hex).\n"
    "  A FILE that is not such a file is refused and left as it is.\n"
    "clear: deletes every record on the terminal without fetching it.\n";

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
size_t TotalRecords(int32_t address) {
    uint8_t answer[8] = {};
    if (ComminateTest(address, answer) != VELK_OK) return Progress::kNoTotal;
    return static_cast<size_t>(answer[6] | (answer[7] << 8));
}

int Fetch(Invocation& call, const std::string& path) {
    Report& report = call.report;
    RecordFile file;
    std::string error;
    if (!file.Open(path, error)) return report.Fail("records fetch", kExitUsage, error);
    if (file.DroppedUnfinishedLine())
        report.Line(path + ": an unfinished last line (a write cut short) was dropped");

    Terminal terminal;
    if (int rc = terminal.Open(call.global, Terminal::Line::Needed, report)) return rc;
    const int32_t addr = call.global.address;
    Counts n;
    int status = 0;
    {
        size_t total = call.global.progress ? TotalRecords(addr) : Progress::kNoTotal;
        Progress progress(stdout, call.global.progress, "fetching records", total);
        int stale = 0;
        for (;;) {
            int32_t count = static_cast<int32_t>(kRecordsPerFetch);
            uint8_t data[kRecordsPerFetch * kRecordBytes];
            const int32_t r = RecvRecord(addr, &count, data, sizeof data);
            if (r == VELK_RECORD_OUTCOME) break; // none left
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
            const size_t known = AlreadyWritten(file.Tail(), batch, got);
            stale = known == got ? stale + 1 : 0;
            if (stale > kMaxStaleFetches) {
                status = report.Fail("records delete", VELK_REFUSED,
                                     "the terminal keeps the records it was told to delete");
                break;
            }
            std::string lines;
            for (size_t i = known; i < got; ++i)
                lines += FormatRecordLine(batch[i]);
            if (!file.Append(lines, error)) {
                status = report.Fail("records fetch", kExitUsage, error);
                break;
            }
            for (size_t i = known; i < got; ++i)
                file.Remember(batch[i]);
            n.fetched += count;
            n.written += static_cast<int64_t>(got - known);
            n.already += static_cast<int64_t>(known);
            // Only now, with the batch safely in the file.
            const int32_t d = DeleteRecord(addr, count);
            if (d != VELK_OK) {
                status = report.Fail("records delete", d);
                break;
            }
            n.deleted += count;
            if (total != Progress::kNoTotal && static_cast<size_t>(n.fetched) > total)
                progress.SetTotal(total = static_cast<size_t>(n.fetched));
            progress.Update(static_cast<size_t>(n.fetched));
        }
    }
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

int Clear(Invocation& call) {
    Terminal terminal;
    if (int rc = terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t r = ClearRecord(call.global.address);
    if (r != VELK_OK) return call.report.Fail("records clear", r);
    call.report.Line("records cleared");
    call.report.Field("records", std::string("cleared"));
    return 0;
}

} // namespace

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
