// velk records and velk list: the CSV layout, the rule against duplicates, the
// reading of an existing records file and of list files, tested directly; then
// tables of invocations against the terminal simulator, serial and TCP, with
// the terminal's records and list and the written file checked afterwards.
#include "cli_table.h"
#include "core/args.h"
#include "core/exit_codes.h"
#include "lists/card_list_file.h"
#include "process.h"
#include "records/record_csv.h"
#include "records/record_journal.h"
#include "running_tool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using velk::termsim::Faults;
using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::cli;
using namespace velk::test::cli;

namespace {

// The simulated terminal's serial number: "VT" and this process's id in six
// hex digits, so that test programs running at once on this machine never
// share one (a fetch's lock is per serial number and machine-wide).
std::array<uint8_t, 8> SimSerialBytes() {
    char text[9];
    std::snprintf(text, sizeof text, "VT%06X", static_cast<unsigned>(getpid()) & 0xFFFFFFu);
    std::array<uint8_t, 8> sn{};
    std::copy(text, text + 8, sn.begin());
    return sn;
}

// As velk names it.
const std::string kSimSerial = ToHex(SimSerialBytes().data(), 8);

void GiveSerial(Simulator& s) {
    s.WithTerminal([](Terminal& t) {
        auto factory = t.FactorySettings();
        factory.serialNumber = SimSerialBytes();
        t.SetFactorySettings(factory);
    });
}

// Every case's terminal with the serial number of this process.
std::vector<Case> WithSerial(std::vector<Case> cases) {
    for (Case& c : cases)
        c.setup = [setup = c.setup](Simulator& s) {
            GiveSerial(s);
            if (setup) setup(s);
        };
    return cases;
}

uint8_t Bcd(int v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Record n as the terminal stores a card swipe: sequence n, the default card,
// a clock that moves a second per record.
RecordBytes Rec(int n) {
    RecordBytes r{};
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<uint8_t>(n >> (8 * i));
    const uint8_t rest[] = {0x1A, 0x2B, 0x3C, 0x4D,        0x20,        0x24,
                            0x01, 0x01, 0x08, Bcd(n / 60), Bcd(n % 60), 0x01};
    std::copy(std::begin(rest), std::end(rest), r.begin() + 4);
    return r;
}

// The records file holding records first..last, and the first bytes of the next line.
std::string Csv(int first, int last, size_t cut = 0) {
    std::string s = kRecordCsvHeader;
    for (int n = first; n <= last; ++n)
        s += FormatRecordLine(Rec(n));
    if (cut > 0) s += FormatRecordLine(Rec(last + 1)).substr(0, cut);
    return s;
}

void AddRecords(Simulator& s, int first, int last) {
    s.WithTerminal([=](Terminal& t) {
        for (int n = first; n <= last; ++n)
            t.Records().Add(Rec(n));
    });
}

std::vector<uint32_t> Cards(uint32_t first, uint32_t count) {
    std::vector<uint32_t> cards;
    for (uint32_t i = 0; i < count; ++i)
        cards.push_back(first + i);
    return cards;
}

std::string ListText(const std::vector<uint32_t>& cards) {
    std::string s;
    for (uint32_t c : cards)
        s += std::to_string(c) + "\n";
    return s;
}

void PutList(Simulator& s, ListKind kind, uint8_t flag, const std::vector<uint32_t>& cards) {
    const auto block = ListBlock(kind, flag, cards.data(), cards.size());
    s.WithTerminal(
        [&](Terminal& t) { t.List().Download(block.data(), block.size(), EntryBytes(kind)); });
}

// The terminal's list holds exactly these cards, in order, of this kind and flag.
bool ListIs(Terminal& t, const std::vector<uint32_t>& cards, bool id, uint8_t flag) {
    const auto& entries = t.List().Entries();
    if (entries.size() != cards.size()) return false;
    for (size_t i = 0; i < cards.size(); ++i)
        if (entries[i].cardNo != cards[i] || entries[i].id != id || entries[i].flag != flag)
            return false;
    return true;
}

bool NoRecordsLeft(Terminal& t) {
    return t.Records().Size() == 0;
}

// A run that could not reach the terminal left nothing in the case's folder
// (which is also its XDG_RUNTIME_DIR): no records file, journal, lock or
// lock folder.
void NothingCreated(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        found.push_back(entry.path().string());
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

const std::vector<std::string> kFetch = {"records", "fetch", "--out", "{dir}/r.csv"};

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The records file holds exactly this, and no journal is left beside it.
std::function<void(const std::string&)> FileIs(std::string want) {
    return [want](const std::string& dir) {
        EXPECT_EQ(ReadFile(dir + "/r.csv"), want);
        struct stat st {};
        EXPECT_NE(stat((dir + "/r.csv.journal").c_str(), &st), 0) << "a journal was left";
    };
}

// The journal a run leaves when it stops with this batch's delete pending.
void WriteNote(const std::string& dir, const JournalNote& note) {
    WriteFile(dir + "/r.csv.journal", FormatJournalNote(note));
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// A terminal reset (or replaced by one with the same card and serial number):
// its store starts again and delivers the very records it delivered before.
void ResetStore(Simulator& s, int first, int last) {
    s.WithTerminal([](Terminal& t) { t.Records().Clear(); });
    AddRecords(s, first, last);
}

// ---- the CSV layout ----

TEST(RecordCsv, DecodesTheKnownFieldsAndKeepsTheWholeRecord) {
    RecordBytes r{};
    const uint8_t head[] = {0x04, 0x03, 0x02, 0x01, 0x1A, 0x2B, 0x3C, 0x4D,
                            0x20, 0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x07};
    std::copy(std::begin(head), std::end(head), r.begin());
    r[27] = 0xEE;
    EXPECT_EQ(FormatRecordLine(r), "16909060,1A2B3C4D,1295788826,2024-12-31 23:59:58,7,"
                                   "040302011A2B3C4D20241231235958070000000000000000000000EE\n");
    EXPECT_EQ(std::string(kRecordCsvHeader), "sequence,card_sn,card_no,time,kind,raw\n");
}

TEST(RecordCsv, TimeAndKindAreEmptyWhenTheClockBytesAreNoDate) {
    for (auto [at, value] : {std::pair{10, 0x13}, {11, 0x00}, {12, 0x24}, {14, 0x60}, {9, 0x2A}}) {
        RecordBytes r = Rec(1);
        r[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
        const std::string line = FormatRecordLine(r);
        EXPECT_NE(line.find(",1295788826,,,"), std::string::npos) << line;
    }
}

TEST(RecordCsv, ReadsTheRecordBackFromItsLine) {
    RecordBytes back{};
    std::string line = FormatRecordLine(Rec(300));
    line.pop_back();
    ASSERT_TRUE(ParseRecordLine(line, back));
    EXPECT_EQ(back, Rec(300));
    EXPECT_TRUE(ParseRecordLine(line + "\r", back));
    EXPECT_FALSE(ParseRecordLine(line.substr(0, line.size() - 2), back)); // a digit short
    EXPECT_FALSE(ParseRecordLine("x,y," + std::string(56, 'G'), back));
    EXPECT_FALSE(ParseRecordLine(std::string(56, '0'), back)); // no columns
}

// ---- the journal note ----

JournalNote Note(int first, int last, const std::string& terminal = kSimSerial,
                 int32_t address = 1) {
    JournalNote n{terminal, address, Csv(1, first - 1).size(), Csv(1, last).size(), {}};
    for (int i = first; i <= last; ++i)
        n.records.push_back(Rec(i));
    return n;
}

TEST(RecordJournal, ANoteReadsBackAsWritten) {
    for (const JournalNote& note : {Note(21, 40), Note(1, 1, "00", 65535)}) {
        JournalNote back;
        const std::string text = FormatJournalNote(note);
        ASSERT_EQ(ParseJournalNote(text, back), JournalText::Note) << text;
        EXPECT_EQ(back, note);
        EXPECT_EQ(NoteLines(note).size(), note.fileAfter - note.fileBefore);
    }
    const std::string head =
        "velk records journal 1\nterminal 564B313030303031 address 1\nfile 39 ";
    EXPECT_EQ(FormatJournalNote(Note(1, 1, "564B313030303031")).substr(0, head.size()), head);
}

TEST(RecordJournal, TellsATornNoteFromOneThatIsNotAJournal) {
    const std::string whole = FormatJournalNote(Note(1, 3));
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string t = whole;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Row {
        const char* name;
        std::string text;
        JournalText want;
    };
    const Row rows[] = {
        {"empty", "", JournalText::Empty},
        {"cut in the first line", whole.substr(0, 5), JournalText::Torn},
        {"cut in a record", whole.substr(0, whole.size() / 2), JournalText::Torn},
        {"cut before the end line", whole.substr(0, whole.rfind("end ")), JournalText::Torn},
        {"end line cut short", whole.substr(0, whole.size() - 3), JournalText::Torn},
        {"a byte changed", changed("address 1\n", "address 2\n"), JournalText::Bad},
        {"another file", "name,phone\nann,1\n", JournalText::Bad},
        {"another version", changed("journal 1", "journal 2"), JournalText::Bad},
        {"text behind the end", whole + "x\n", JournalText::Bad},
    };
    for (const Row& row : rows) {
        JournalNote note;
        EXPECT_EQ(ParseJournalNote(row.text, note), row.want) << row.name;
    }
    // Well-formed but wrong: sizes that do not fit the records, a count of 0 or 21.
    const std::string sizes = "file 39 " + std::to_string(Note(1, 3).fileAfter);
    const std::string shorter = "file 39 " + std::to_string(Note(1, 3).fileAfter - 1);
    for (auto [from, to] : {std::pair<std::string, std::string>{sizes, shorter},
                            {"records 3", "records 0"},
                            {"records 3", "records 21"},
                            {"address 1", "address 65536"}}) {
        JournalNote n = Note(1, 3);
        std::string body = FormatJournalNote(n);
        body = body.substr(0, body.rfind("end "));
        ASSERT_NE(body.find(from), std::string::npos) << from;
        body.replace(body.find(from), from.size(), to);
        uint32_t h = 2166136261u;
        for (unsigned char c : body)
            h = (h ^ c) * 16777619u;
        char end[16];
        std::snprintf(end, sizeof end, "end %08X\n", h);
        EXPECT_EQ(ParseJournalNote(body + end, n), JournalText::Bad) << to;
    }
}

// ---- reading an existing records file ----

struct ScanRow {
    const char* name;
    std::string text;
    bool ok;
    uint64_t keep;     // bytes of whole lines
    bool unfinished;   // an unfinished last line to drop
    uint64_t records;  // whole record lines
    std::string error; // expected error, when not ok
};

class RecordFileScan : public ::testing::TestWithParam<ScanRow> {};

TEST_P(RecordFileScan, TellsWhatToKeep) {
    const ScanRow& row = GetParam();
    for (size_t piece : {row.text.size() + 1, size_t{1}, size_t{7}}) {
        RecordFileScanner scan;
        for (size_t at = 0; at < row.text.size(); at += piece)
            scan.Feed(row.text.data() + at, std::min(piece, row.text.size() - at));
        ASSERT_EQ(scan.Finish(), row.ok) << scan.Error();
        if (!row.ok) {
            EXPECT_EQ(scan.Error(), row.error);
            continue;
        }
        EXPECT_EQ(scan.KeepBytes(), row.keep);
        EXPECT_EQ(scan.UnfinishedLine(), row.unfinished);
        EXPECT_EQ(scan.Records(), row.records);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordFileScan,
    ::testing::Values(
        ScanRow{"Empty", "", true, 0, false, 0, ""},
        ScanRow{"HeaderOnly", Csv(1, 0), true, Csv(1, 0).size(), false, 0, ""},
        ScanRow{"Records", Csv(1, 45), true, Csv(1, 45).size(), false, 45, ""},
        ScanRow{"UnfinishedRecordLine", Csv(1, 7, 30), true, Csv(1, 7).size(), true, 7, ""},
        ScanRow{"UnfinishedHeader", "sequence,card", true, 0, true, 0, ""},
        ScanRow{"OtherCsv", "name,phone\nann,1\n", false, 0, false, 0,
                "line 1 is not the header of a records file"},
        ScanRow{"OtherFirstLineUnfinished", "name,phone", false, 0, false, 0,
                "line 1 is not a record line"},
        ScanRow{"BadRecordLine", Csv(1, 2) + "3,x\n" + Csv(4, 4).substr(Csv(1, 0).size()), false, 0,
                false, 0, "line 4 is not a record line"},
        ScanRow{"ForeignUnfinishedLine", Csv(1, 2) + "total: 2", false, 0, false, 0,
                "line 4 is not a record line"},
        ScanRow{"OverlongLine", Csv(1, 0) + std::string(5000, '0'), false, 0, false, 0,
                "line 2 is too long for a record line"}),
    [](const ::testing::TestParamInfo<ScanRow>& info) { return info.param.name; });

// ---- list files and download blocks ----

TEST(CardListFile, ReadsCardNumbersDecimalOrHex) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t want;
    };
    const Row rows[] = {
        {"0", true, 0},
        {"4294967295", true, 0xFFFFFFFF},
        {"0x4D3C2B1A", true, 0x4D3C2B1A},
        {"0Xffffffff", true, 0xFFFFFFFF},
        {"007", true, 7}, // decimal, not octal
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"0x", false, 0},
        {"4D3C2B1A", false, 0}, // hex needs 0x
        {"-1", false, 0},
        {"12 34", false, 0},
        {"", false, 0},
    };
    for (const Row& row : rows) {
        uint32_t card = 12345;
        EXPECT_EQ(ParseCardNumber(row.text, card), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(card, row.want) << row.text;
        }
    }
}

TEST(CardListFile, SkipsBlankLinesAndCommentsAndNamesABadLine) {
    std::vector<uint32_t> cards;
    std::string error;
    ASSERT_TRUE(
        ParseCardList("# staff\n12\n\n  0x4D3C2B1A  # the reader's card\r\n\t99", cards, error));
    EXPECT_EQ(cards, (std::vector<uint32_t>{12, 0x4D3C2B1A, 99}));
    EXPECT_FALSE(ParseCardList("12\n\n0x1G # typo\n13\n", cards, error));
    EXPECT_EQ(error,
              "line 3: \"0x1G\" is not a card number (decimal, or hex with 0x, up to 32 bits)");
    ASSERT_TRUE(ParseCardList("", cards, error));
    EXPECT_TRUE(cards.empty());
}

TEST(CardListFile, BuildsTheDownloadBlocksTheTerminalReads) {
    const uint32_t cards[] = {0x04030201, 0x0A0B0C0D};
    EXPECT_EQ(
        ListBlock(ListKind::Ic, kListFlagBlack, cards, 2),
        (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1}));
    const auto id = ListBlock(ListKind::Id, kListFlagWhite, cards, 1);
    ASSERT_EQ(id.size(), 8u + 14u);
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 12),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(id.begin() + 12, id.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, kListFlagWhite}));
    // One frame's worth is what the library takes: 196 IC (5 bytes) or 70 ID (14 bytes)
    // entries fill the 1000-byte frame buffer to 997 bytes.
    EXPECT_EQ(ListBlock(ListKind::Ic, 1, Cards(1, 196).data(), 196).size() + 9, 997u);
    EXPECT_EQ(ListBlock(ListKind::Id, 1, Cards(1, 70).data(), 70).size() + 9, 997u);
}

// ---- velk records ----

const std::string kFetched45 = "^fetched 45 records: 45 written to .*/r\\.csv; 45 deleted on the "
                               "terminal\n$";

std::vector<Case> RecordCases() {
    return {
        {"FetchEverythingSerial",
         {{With({"--port", "{port}"}, kFetch), 0, kFetched45}},
         [](Simulator& s) { AddRecords(s, 1, 45); },
         &NoRecordsLeft,
         false,
         nullptr,
         FileIs(Csv(1, 45))},
        {"FetchEverythingTcpJson",
         {{With({"--json", "--tcp", "{tcp}"}, kFetch), 0,
           "^\\{\"result\":0,\"file\":\"[^\"]*/r\\.csv\",\"fetched\":25,\"written\":25,"
           "\"already_written\":0,\"deleted\":25\\}\n$"}},
         [](Simulator& s) { AddRecords(s, 1, 25); },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 25))},
        // A terminal that sends its own real-time record ahead of every reply:
        // each such frame is no reply, the fetch waits on for its own.
        {"FetchEverythingTcpWithTheTerminalsOwnFramesMidCommand",
         {{With({"--tcp", "{tcp}"}, kFetch), 0, kFetched45}},
         [](Simulator& s) {
             AddRecords(s, 1, 45);
             s.SetFaults({.unsolicitedFirst = true, .unsolicitedGapMs = 5});
         },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 45))},
        {"NothingToFetchStillMakesTheFile",
         {{With({"--port", "{port}"}, kFetch), 0,
           "^fetched 0 records: 0 written to .*; 0 deleted on the terminal\n$"}},
         nullptr,
         nullptr,
         false,
         nullptr,
         FileIs(Csv(1, 0))},
        {"RerunAppendsWithOneHeader",
         {{With({"--port", "{port}"}, kFetch), 0, "^fetched 5 records: 5 written"},
          {With({"--tcp", "{tcp}"}, kFetch),
           0,
           "^fetched 3 records: 3 written",
           "^$",
           false,
           {},
           [](Simulator& s) { AddRecords(s, 6, 8); }}},
         [](Simulator& s) { AddRecords(s, 1, 5); },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 8))},
        // The last run wrote the first batch and died before its delete went out: the
        // terminal still holds it. It is deleted, not written again.
        {"WrittenButNotDeletedIsNotWrittenTwice",
         {{With({"--json", "--tcp", "{tcp}"}, kFetch), 0,
           "\"fetched\":45,\"written\":25,\"already_written\":20,\"deleted\":45\\}\n$"}},
         [](Simulator& s) { AddRecords(s, 1, 45); },
         &NoRecordsLeft,
         true,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 20));
             WriteNote(dir, Note(1, 20));
         },
         FileIs(Csv(1, 45))},
        // The same, but its delete did reach the terminal: the terminal's first
        // records are others, so every record fetched is new.
        {"NotedDeleteThatReachedTheTerminal",
         {{With({"--port", "{port}"}, kFetch), 0,
           "^fetched 25 records: 25 written to .*; 25 deleted on the terminal\n$"}},
         [](Simulator& s) { AddRecords(s, 21, 45); },
         &NoRecordsLeft,
         false,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 20));
             WriteNote(dir, Note(1, 20));
         },
         FileIs(Csv(1, 45))},
        // Fetched, deleted, then the terminal was reset and stored records that repeat
        // the first ones byte for byte: all of them are new, written and deleted.
        {"ResetTerminalRepeatsRecordsSerial",
         {{With({"--port", "{port}"}, kFetch), 0, "^fetched 3 records: 3 written"},
          {With({"--port", "{port}"}, kFetch),
           0,
           "^fetched 5 records: 5 written to .*; 5 deleted on the terminal\n$",
           "^$",
           false,
           {},
           [](Simulator& s) { ResetStore(s, 1, 5); }}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         &NoRecordsLeft,
         false,
         nullptr,
         FileIs(Csv(1, 3) + Csv(1, 5).substr(Csv(1, 0).size()))},
        {"ResetTerminalRepeatsRecordsTcp",
         {{With({"--tcp", "{tcp}"}, kFetch), 0, "^fetched 3 records: 3 written"},
          {With({"--json", "--tcp", "{tcp}"}, kFetch),
           0,
           "\"fetched\":25,\"written\":25,\"already_written\":0,\"deleted\":25\\}\n$",
           "^$",
           false,
           {},
           [](Simulator& s) { ResetStore(s, 1, 25); }}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 3) + Csv(1, 25).substr(Csv(1, 0).size()))},
        // A note for another terminal (by serial number or address) is not guessed at.
        {"JournalOfAnotherTerminalIsRefused",
         {{With({"--port", "{port}"}, kFetch), 71, "^$",
           "^velk: records fetch: .*/r\\.csv\\.journal: a delete for terminal 0102030405060708 "
           "at address 1 may be pending, not for this one \\(" +
               kSimSerial +
               " at address 1\\): "
               "fetch from that terminal into .*/r\\.csv first \\(result 71\\)\n$"},
          {With({"--address", "1", "--tcp", "{tcp}"}, kFetch),
           71,
           "^$",
           "may be pending, not for this one",
           false,
           {},
           [](Simulator&) {}}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         [](Terminal& t) { return t.Records().Size() == 3; },
         true,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 20));
             WriteNote(dir, Note(1, 20, "0102030405060708"));
         },
         [](const std::string& dir) {
             EXPECT_EQ(ReadFile(dir + "/r.csv"), Csv(1, 20));
             EXPECT_EQ(ReadFile(dir + "/r.csv.journal"),
                       FormatJournalNote(Note(1, 20, "0102030405060708")));
         }},
        // A note whose batch is not where it says in the file (the file was
        // replaced or edited): both are left for a person.
        {"JournalThatDoesNotFitTheFileIsRefused",
         {{With({"--port", "{port}"}, kFetch), 71, "^$",
           "^velk: records fetch: .*/r\\.csv does not hold the batch its journal "
           ".*/r\\.csv\\.journal notes; both are left as they are \\(result 71\\)\n$"}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         [](Terminal& t) { return t.Records().Size() == 3; },
         false,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 25));
             JournalNote other = Note(21, 40); // where lines 21-25 are, other records
             for (size_t i = 0; i < other.records.size(); ++i)
                 other.records[i] = Rec(static_cast<int>(101 + i));
             other.fileAfter = other.fileBefore + NoteLines(other).size();
             WriteNote(dir, other);
         },
         [](const std::string& dir) { EXPECT_EQ(ReadFile(dir + "/r.csv"), Csv(1, 25)); }},
        {"JournalOfSomethingElseIsRefused",
         {{With({"--port", "{port}"}, kFetch), 71, "^$",
           "\\.journal: not a journal of velk records fetch; it is left as it is \\(result 71\\)"}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         [](Terminal& t) { return t.Records().Size() == 3; },
         false,
         [](const std::string& dir) { WriteFile(dir + "/r.csv.journal", "notes\n"); }},
        // A note cut short while it was written: its batch was never appended.
        {"TornJournalNoteIsDropped",
         {{With({"--port", "{port}"}, kFetch), 0,
           "^.*/r\\.csv\\.journal: an unfinished note \\(written before its batch\\) was "
           "dropped\nfetched 25 records: 25 written"}},
         [](Simulator& s) { AddRecords(s, 21, 45); },
         &NoRecordsLeft,
         false,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 20));
             const std::string note = FormatJournalNote(Note(21, 40));
             WriteFile(dir + "/r.csv.journal", note.substr(0, note.size() - 4));
         },
         FileIs(Csv(1, 45))},
        // The last run died in the middle of writing its second batch (7 lines and part
        // of the 8th are in the file, as its note says; the batch was not deleted):
        // the lines are dropped and the batch written whole.
        {"UnfinishedLineIsDroppedAndTheBatchCompleted",
         {{With({"--port", "{port}"}, kFetch), 0,
           "^.*/r\\.csv: an unfinished last line \\(a write cut short\\) was dropped\n"
           ".*/r\\.csv: the lines of a batch cut short were dropped \\(fetched again\\)\n"
           "fetched 25 records: 25 written to .*/r\\.csv; 25 deleted on the terminal\n$"}},
         [](Simulator& s) { AddRecords(s, 21, 45); },
         &NoRecordsLeft,
         false,
         [](const std::string& dir) {
             WriteFile(dir + "/r.csv", Csv(1, 27, 30));
             WriteNote(dir, Note(21, 40));
         },
         FileIs(Csv(1, 45))},
        // The line hangs up while the second batch is fetched; a rerun on a new line
        // completes the file, every record once.
        {"LineHangsUpMidwayThenRerunCompletes",
         {{With({"--port", "{port}"}, kFetch), 1,
           "^fetched 20 records: 20 written to .*; 20 deleted on the terminal\n$",
           // (the library's serial thread tells the failed line on standard error itself,
           // before or after velk's line)
           "velk: records fetch: the line could not be used: .*\\(result 1\\)\n"},
          {With({"--port", "{port}"}, kFetch),
           0,
           "^fetched 25 records: 25 written",
           "^$",
           false,
           {},
           [](Simulator& s) {
               s.Stop();
               s.ClearFaults();
               ASSERT_TRUE(s.Start());
           }}},
         [](Simulator& s) {
             AddRecords(s, 1, 45); // requests: serial number, fetch, delete, fetch <- hang-up
             s.SetFaults({.hangUp = true, .afterRequests = 3});
         },
         &NoRecordsLeft,
         false,
         nullptr,
         FileIs(Csv(1, 45))},
        {"ConnectionClosedMidwayThenRerunCompletes",
         {{With({"--tcp", "{tcp}"}, kFetch), 4, "^fetched 20 records: 20 written",
           "\\(result 4\\)\n$"},
          {With({"--tcp", "{tcp}"}, kFetch),
           0,
           "^fetched 25 records: 25 written",
           "^$",
           false,
           {},
           [](Simulator& s) { s.ClearFaults(); }}},
         [](Simulator& s) {
             AddRecords(s, 1, 45);
             s.SetFaults({.closeInstead = true, .afterRequests = 3});
         },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 45))},
        // Over TCP the terminal answers each delete: a refusal stops the fetch, the
        // refused batch stays on the terminal and the rerun writes it only once.
        {"RefusedDeleteStopsAndTheRerunWritesEveryRecordOnce",
         {{With({"--tcp", "{tcp}"}, kFetch), 9,
           "^fetched 40 records: 40 written to .*; 20 deleted on the terminal\n$",
           "^velk: records delete: .*\\(result 9\\)\n$"},
          {With({"--tcp", "{tcp}"}, kFetch),
           0,
           "^fetched 25 records: 5 written to .*, 20 already in it; 25 deleted",
           "^$",
           false,
           {},
           [](Simulator& s) { s.ClearFaults(); }}},
         [](Simulator& s) {
             AddRecords(s, 1, 45);
             s.SetFaults({.afterRequests = 3, .refuseCommand = 0x02});
         },
         &NoRecordsLeft,
         true,
         nullptr,
         FileIs(Csv(1, 45))},
        // What a stopped run leaves: the refused batch in the file and noted in the
        // journal as pending; both files only for their owner.
        {"StoppedRunLeavesItsNoteAndPrivateFiles",
         {{With({"--tcp", "{tcp}"}, kFetch), 9,
           "^fetched 40 records: 40 written to .*; 20 deleted on the terminal\n$",
           "^velk: records delete: .*\\(result 9\\)\n$"}},
         [](Simulator& s) {
             AddRecords(s, 1, 45);
             s.SetFaults({.afterRequests = 3, .refuseCommand = 0x02});
         },
         [](Terminal& t) { return t.Records().Size() == 25; },
         true,
         nullptr,
         [](const std::string& dir) {
             EXPECT_EQ(ReadFile(dir + "/r.csv"), Csv(1, 40));
             EXPECT_EQ(ReadFile(dir + "/r.csv.journal"), FormatJournalNote(Note(21, 40)));
             EXPECT_EQ(Mode(dir + "/r.csv"), 0600u);
             EXPECT_EQ(Mode(dir + "/r.csv.journal"), 0600u);
         }},
        {"NoReplyLeavesTheRecords",
         {{With({"--wait", "300", "--port", "{port}"}, kFetch), 3, "^$",
           "^velk: records fetch: reading the terminal's serial number: no reply from terminal 1 "
           "within 300 ms \\(result 3\\)\n$"}},
         [](Simulator& s) {
             AddRecords(s, 1, 3);
             s.SetFaults({.silent = true});
         },
         [](Terminal& t) { return t.Records().Size() == 3; },
         false,
         nullptr,
         NothingCreated},
        // Nor when the connection is refused.
        {"RefusedConnectionCreatesNothing",
         {{{"--tcp", "127.0.0.1:{closed}", "records", "fetch", "--out", "{dir}/r.csv"},
           1,
           "^$",
           "^velk: cannot connect: .*\\(result 1\\)\n$"},
          {{"--port", "{dir}/no-such-port", "records", "fetch", "--out", "{dir}/r.csv"},
           1,
           "^$",
           "^velk: cannot open the port: .*\\(result 1\\)\n$"}},
         nullptr,
         nullptr,
         false,
         nullptr,
         NothingCreated},
        // A terminal that ignores every delete hands out the same batch again and again.
        {"TerminalThatKeepsDeletedRecords",
         {{With({"--port", "{port}"}, kFetch), 9,
           "^fetched 80 records: 20 written to .*, 60 already in it; 80 deleted",
           "^velk: records delete: the terminal keeps the records it was told to delete "
           "\\(result 9\\)\n$"}},
         [](Simulator& s) {
             AddRecords(s, 1, 30);
             s.WithTerminal([](Terminal& t) {
                 t.Register(0x02, [](Terminal&, const velk::termsim::Request&,
                                     velk::termsim::Reply& r) { r.Silent(); });
             });
         },
         nullptr,
         false,
         nullptr,
         [](const std::string& dir) {
             EXPECT_EQ(ReadFile(dir + "/r.csv"), Csv(1, 20));
             // Their delete is still pending: the journal says so.
             EXPECT_EQ(ReadFile(dir + "/r.csv.journal"), FormatJournalNote(Note(1, 20)));
         }},
        {"NotARecordsFileIsLeftAlone",
         {{With({"--port", "{port}"}, kFetch), 72, "^$",
           "^velk: records fetch: .*/r\\.csv: line 1 is not the header of a records file \\(not "
           "a records file of velk; it is left as it is\\) \\(result 72\\)\n$"}},
         [](Simulator& s) { AddRecords(s, 1, 3); },
         [](Terminal& t) { return t.Records().Size() == 3; },
         false,
         [](const std::string& dir) { WriteFile(dir + "/r.csv", "name,phone\nann,123\n"); },
         FileIs("name,phone\nann,123\n")},
        {"FolderThatIsNotThere",
         {{{"--port", "{port}", "records", "fetch", "--out", "{dir}/none/r.csv"},
           72,
           "^$",
           "^velk: records fetch: .*/none/r\\.csv: No such file or directory \\(result 72\\)\n$"}}},
        {"ProgressBarOnATerminal",
         {{With({"--port", "{port}"}, kFetch), 0,
           "fetching records \\[#+\\.*\\] 20/45.*\\] 40/45.*fetched 45 records", "^$", true}},
         [](Simulator& s) { AddRecords(s, 1, 45); },
         &NoRecordsLeft},
        // A terminal whose communication test tells no total: the count alone.
        {"ProgressCountWithoutATotal",
         {{With({"--tcp", "{tcp}"}, kFetch), 0, "\rfetching records 20\r.*fetched 25 records", "^$",
           true}},
         [](Simulator& s) {
             AddRecords(s, 1, 25);
             s.WithTerminal([](Terminal& t) {
                 t.Register(0x39, [](Terminal&, const velk::termsim::Request&,
                                     velk::termsim::Reply& r) { r.Status(1); });
             });
         },
         &NoRecordsLeft,
         true},
        {"ClearSerialAndTcp",
         {{{"--port", "{port}", "records", "clear"}, 0, "^records cleared\n$"},
          {{"--json", "--tcp", "{tcp}", "records", "clear"},
           0,
           "^\\{\"result\":0,\"records\":\"cleared\"\\}\n$",
           "^$",
           false,
           {},
           [](Simulator& s) { AddRecords(s, 1, 2); }}},
         [](Simulator& s) { AddRecords(s, 1, 5); },
         &NoRecordsLeft,
         true},
        {"ClearRefused",
         {{{"--port", "{port}", "records", "clear"},
           9,
           "^$",
           "^velk: records clear: the terminal refused the command \\(result 9\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.forcedStatus = 1}); }},
        {"RecordsHelpAndUsage",
         {{{"records", "--help"},
           0,
           "^usage: velk records fetch --out FILE\\.csv\n.*FILE\\.journal.*only deleted.*"
           "/run/lock.*70\n  another run.* 72 FILE, its journal or the lock file cannot\n  be "
           "used; "
           "75 out of file descriptors"},
          {{"records"}, 72, "^$", "^velk: say fetch or clear\nvelk: see 'velk records --help'\n$"},
          {{"records", "fetch"}, 72, "^$", "^velk: give --out FILE\\.csv\n"},
          {{"records", "fetch", "--out"}, 72, "^$", "^velk: --out needs a value\n"},
          {{"records", "clear", "--out", "x.csv"}, 72, "^$", "^velk: clear takes no --out\n"},
          {{"records", "clear", "now"},
           72,
           "^$",
           "^velk: unexpected argument \\(word 2 after the command\\)\n"},
          {{"records", "purge"}, 72, "^$", "^velk: say fetch or clear\n"}}},
    };
}

// ---- velk list ----

std::vector<Case> ListCases() {
    return {
        {"DownloadIcFromAFileThenCheckAndCount",
         {{{"--port", "{port}", "list", "download", "--ic", "{dir}/l.txt", "--black", "--version",
            "7"},
           0,
           "^downloaded 3 IC entries to the black list in 1 frame; list version 7\n$"},
          {{"--tcp", "{tcp}", "list", "check", "0x4D3C2B1A"},
           0,
           "^card 1295788826 \\(0x4D3C2B1A\\): on the black list\n$"},
          {{"--json", "--tcp", "{tcp}", "list", "check", "13"},
           0,
           "^\\{\"result\":0,\"card\":13,\"list\":\"none\"\\}\n$"},
          {{"--tcp", "{tcp}", "list", "check", "13"},
           0,
           "^card 13 \\(0x0000000D\\): not on the list\n$"},
          {{"--tcp", "{tcp}", "list", "count"}, 0, "^3 entries\n$"}},
         [](Simulator& s) { PutList(s, ListKind::Ic, kListFlagBlack, {555}); },
         [](Terminal& t) {
             const std::array<uint8_t, 4> seven{7, 0, 0, 0};
             return ListIs(t, {12, 0x4D3C2B1A, 99}, false, kListFlagBlack) &&
                    t.Settings().listVersion == seven;
         },
         true,
         [](const std::string& dir) {
             WriteFile(dir + "/l.txt", "# staff\n12\n\n  0x4D3C2B1A  # the reader's card\r\n99");
         }},
        {"DownloadIdInFramesOverTcpJson",
         {{{"--json", "--tcp", "{tcp}", "list", "download", "--id", "{dir}/l.txt", "--white",
            "--version", "2"},
           0,
           "^\\{\"result\":0,\"kind\":\"id\",\"list\":\"white\",\"entries\":150,\"frames\":3,"
           "\"count\":150,\"version\":2\\}\n$"},
          {{"--tcp", "{tcp}", "list", "check", "150"},
           0,
           "^card 150 \\(0x00000096\\): on the white list\n$"},
          {{"--json", "--tcp", "{tcp}", "list", "count"},
           0,
           "^\\{\"result\":0,\"count\":150\\}\n$"}},
         nullptr,
         [](Terminal& t) { return ListIs(t, Cards(1, 150), true, kListFlagWhite); },
         true,
         [](const std::string& dir) { WriteFile(dir + "/l.txt", ListText(Cards(1, 150))); }},
        {"AppendKeepsTheEntriesDownloadReplacesThem",
         {{{"--tcp", "{tcp}", "list", "download", "--ic", "{dir}/l.txt", "--white", "--append"},
           0,
           "^added 2 IC entries to the white list in 1 frame\n$"},
          {{"--tcp", "{tcp}", "list", "count"}, 0, "^3 entries\n$"},
          {{"--tcp", "{tcp}", "list", "download", "--ic", "{dir}/l.txt", "--white"},
           0,
           "^downloaded 2 IC entries"}},
         [](Simulator& s) { PutList(s, ListKind::Ic, kListFlagWhite, {555}); },
         [](Terminal& t) {
             return ListIs(t, {8, 9}, false, kListFlagWhite);
         },
         true,
         [](const std::string& dir) { WriteFile(dir + "/l.txt", "8\n9\n"); }},
        {"ProgressBarOnATerminal",
         {{{"--port", "{port}", "list", "download", "--ic", "{dir}/l.txt", "--black"},
           0,
           "downloading IC entries \\[#+\\.*\\] 196/400.*\\] 392/400.*downloaded 400 IC entries "
           "to the black list in 3 frames\n",
           "^$",
           true}},
         nullptr,
         [](Terminal& t) { return ListIs(t, Cards(1000, 400), false, kListFlagBlack); },
         false,
         [](const std::string& dir) { WriteFile(dir + "/l.txt", ListText(Cards(1000, 400))); }},
        // The terminal refuses the second frame: the version is not set, and the
        // command run again replaces the part-list with the whole one.
        {"RefusedFrameThenRerun",
         {{{"--port", "{port}", "list", "download", "--ic", "{dir}/l.txt", "--black", "--version",
            "3"},
           9,
           "^downloaded 196 IC entries to the black list of 400; the version is unchanged\n$",
           "^velk: list download frame 2 of 3 \\(entries 197-392\\): the terminal refused the "
           "command \\(result 9\\)\n$"},
          {{"--tcp", "{tcp}", "list", "download", "--ic", "{dir}/l.txt", "--black", "--version",
            "3"},
           0,
           "in 3 frames; list version 3\n$",
           "^$",
           false,
           {},
           [](Simulator& s) {
               const std::array<uint8_t, 4> none{};
               EXPECT_TRUE(
                   s.WithTerminal([&](Terminal& t) { return t.Settings().listVersion == none; }));
               s.ClearFaults();
           }}},
         [](Simulator& s) { s.SetFaults({.forcedStatus = 1, .afterRequests = 2}); },
         [](Terminal& t) {
             const std::array<uint8_t, 4> three{3, 0, 0, 0};
             return ListIs(t, Cards(1, 400), false, kListFlagBlack) &&
                    t.Settings().listVersion == three;
         },
         true,
         [](const std::string& dir) { WriteFile(dir + "/l.txt", ListText(Cards(1, 400))); }},
        {"BadListFileSendsNothing",
         {{{"--port", "{port}", "list", "download", "--id", "{dir}/l.txt", "--black"},
           72,
           "^$",
           "^velk: .*/l\\.txt: line 3: \"0x1G\" is not a card number \\(decimal, or hex with 0x, "
           "up to 32 bits\\)\nvelk: see 'velk list --help'\n$"},
          {{"--port", "{port}", "list", "download", "--id", "{dir}/none.txt", "--black"},
           72,
           "^$",
           "^velk: .*/none\\.txt: No such file or directory\nvelk: see 'velk list --help'\n$"},
          // The line is shown escaped: its control bytes do not reach the
          // terminal, and a NUL does not cut the message short.
          {{"--port", "{port}", "list", "download", "--ic", "{dir}/bin.txt", "--black"},
           72,
           "^$",
           "^velk: .*/bin\\.txt: line 2: \"\\\\x1B\\[31mred\\\\x00x\" is not a card number"}},
         [](Simulator& s) { PutList(s, ListKind::Ic, kListFlagBlack, {555}); },
         [](Terminal& t) { return ListIs(t, {555}, false, kListFlagBlack); },
         false,
         [](const std::string& dir) {
             WriteFile(dir + "/l.txt", "12\n# next\n0x1G\n");
             const char bin[] = "12\n\x1b[31mred\0x\n";
             WriteFile(dir + "/bin.txt", std::string(bin, sizeof bin - 1));
         }},
        {"CountAndClearSerialAndTcp",
         {{{"--port", "{port}", "list", "count"}, 0, "^2 entries\n$"},
          {{"--tcp", "{tcp}", "list", "clear"}, 0, "^list cleared\n$"},
          {{"--json", "--tcp", "{tcp}", "list", "count"}, 0, "^\\{\"result\":0,\"count\":0\\}\n$"}},
         [](Simulator& s) {
             PutList(s, ListKind::Id, kListFlagWhite, {1, 2});
         },
         [](Terminal& t) { return t.List().Count() == 0; },
         true},
        {"CheckWithoutReply",
         {{{"--wait", "300", "--port", "{port}", "list", "check", "1"},
           3,
           "^$",
           "^velk: list check card 1 \\(0x00000001\\): no reply from terminal 1 within 300 ms "
           "\\(result 3\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.silent = true}); }},
        {"ClearRefused",
         {{{"--tcp", "{tcp}", "list", "clear"},
           9,
           "^$",
           "^velk: list clear: the terminal refused the command \\(result 9\\)\n$"}},
         [](Simulator& s) { s.SetFaults({.forcedStatus = 1}); },
         nullptr,
         true},

        // A list file without a card number would empty the list (every banned
        // card admitted again): refused, nothing sent, unless asked for.
        {"EmptyListFileIsRefusedUnlessAllowed",
         {{{"--port", "{port}", "list", "download", "--ic", "{dir}/comments.txt", "--black"},
           72,
           "^$",
           "^velk: .*/comments\\.txt: no card numbers \\(empty, or comments only\\): nothing "
           "sent; --allow-empty if the list is to be emptied\nvelk: see 'velk list --help'\n$"},
          {{"--tcp", "{tcp}", "list", "download", "--id", "{dir}/empty.txt", "--white"},
           72,
           "^$",
           "empty\\.txt: no card numbers"},
          {{"--port", "{port}", "list", "count"}, 0, "^1 entry\n$"},
          {{"--port", "{port}", "list", "download", "--ic", "{dir}/empty.txt", "--black",
            "--allow-empty"},
           0,
           "^downloaded 0 IC entries to the black list in 0 frames\n$"}},
         [](Simulator& s) { PutList(s, ListKind::Ic, kListFlagBlack, {555}); },
         [](Terminal& t) { return t.List().Count() == 0; },
         true,
         [](const std::string& dir) {
             WriteFile(dir + "/comments.txt", "# banned cards\n\n   # none yet\n");
             WriteFile(dir + "/empty.txt", "");
         }},
        // The count read back after the frames does not match what was sent (a
        // reply garbled into a wrong count over TCP; on the serial line the
        // short reply itself is seen): failure, the version left alone.
        // A terminal that takes every frame but holds another count (here it
        // answers 7 to every count), then one whose count reply is cut short.
        {"CountReadBackMustMatch",
         {{{"--tcp", "{tcp}", "list", "download", "--ic", "{dir}/l.txt", "--black", "--version",
            "4"},
           66,
           "^downloaded 3 IC entries to the black list in 1 frame; the version is unchanged\n$",
           "^velk: list download: the terminal's list holds 7 entries, not the 3 expected: "
           "run the command again, or look at the terminal \\(result 66\\)\n$"},
          {{"--port", "{port}", "list", "download", "--ic", "{dir}/l.txt", "--black", "--version",
            "4"},
           6,
           "the version is unchanged\n$",
           "^velk: list count after the download: the reply carries no count \\(a status byte "
           "alone\\) \\(result 6\\)\n$",
           false,
           {},
           [](Simulator& s) {
               s.WithTerminal([](Terminal& t) { velk::termsim::RegisterListCommands(t); });
               s.SetFaults({.shortReply = true, .afterRequests = 2});
           }}},
         [](Simulator& s) {
             s.WithTerminal([](Terminal& t) {
                 t.Register(0x33,
                            [](Terminal&, const velk::termsim::Request&, velk::termsim::Reply& r) {
                                const uint8_t seven[5] = {0x00, 0x07, 0x00, 0x00, 0x00};
                                r.Append(seven, sizeof seven);
                            });
             });
         },
         [](Terminal& t) { return t.Settings().listVersion == std::array<uint8_t, 4>{}; },
         true,
         [](const std::string& dir) { WriteFile(dir + "/l.txt", "1\n2\n3\n"); }},
        // A reply with the status byte alone carries no answer: the library
        // hands out its checksum byte, which is no flag and no count.
        {"ReplyWithoutAnswerIsNoAnswer",
         {{{"--port", "{port}", "list", "check", "555"},
           6,
           "^$",
           "^velk: list check card 555 \\(0x0000022B\\): the reply carries no answer \\(a "
           "status byte alone\\) \\(result 6\\)\n$"},
          {{"--tcp", "{tcp}", "list", "check", "555"},
           6,
           "^$",
           "^velk: list check card 555 \\(0x0000022B\\): the reply carries no answer \\(a "
           "status byte alone\\) \\(result 6\\)\n$"},
          {{"--port", "{port}", "list", "count"},
           6,
           "^$",
           "^velk: list count: the reply carries no count \\(a status byte alone\\) \\(result "
           "6\\)\n$"}},
         [](Simulator& s) {
             PutList(s, ListKind::Ic, kListFlagBlack, {555});
             s.SetFaults({.forcedStatus = 0});
         },
         nullptr,
         true},

        // ---- reaching a terminal over TCP ----
        {"ConnectionRefused",
         {{{"--tcp", "127.0.0.1:{closed}", "list", "count"},
           1,
           "^$",
           "^velk: cannot connect: 127\\.0\\.0\\.1:[0-9]+: connection refused \\(result 1\\)\n$"}}},
        {"TcpWithoutPort",
         {{{"--tcp", "127.0.0.1", "list", "count"}, 72, "^$", "expected HOST:PORT"}}},

        {"ListHelpAndUsage",
         {{{"list", "--help"}, 0, "^usage: velk list download \\(--ic FILE \\| --id FILE\\)"},
          {{"list"},
           72,
           "^$",
           "^velk: say download, check, count or clear\nvelk: see 'velk list --help'\n$"},
          {{"list", "show"}, 72, "^$", "^velk: say download, check, count or clear\n"},
          {{"list", "download", "--black", "{dir}/l.txt"}, 72, "^$", "^velk: unexpected argument"},
          {{"list", "download", "--black"}, 72, "^$", "^velk: give --ic FILE or --id FILE\n"},
          {{"list", "download", "--ic", "a", "--id", "b", "--black"},
           72,
           "^$",
           "^velk: give --ic FILE or --id FILE\n"},
          {{"list", "download", "--ic", "a"}, 72, "^$", "^velk: say --black or --white\n"},
          {{"list", "download", "--ic", "a", "--black", "--white"},
           72,
           "^$",
           "^velk: say --black or --white\n"},
          {{"list", "download", "--ic", "a", "--black", "--version", "-1"},
           72,
           "^$",
           "^velk: --version takes 0 to 4294967295\n"},
          {{"list", "check"}, 72, "^$", "^velk: give the CARD to check\n"},
          {{"list", "check", "4D3C2B1A"}, 72, "^$", "^velk: CARD is a card number"},
          {{"list", "count", "--black"}, 72, "^$", "^velk: count takes no download options\n"},
          {{"list", "count", "5"},
           72,
           "^$",
           "^velk: unexpected argument \\(word 2 after the command\\)\n"}}},
    };
}

VELK_CLI_TABLE(VelkRecords, WithSerial(RecordCases()));

// ---- runs that meet: two routes to one terminal, a run killed mid-way ----

class RecordRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        ASSERT_TRUE(sim_.StartTcp(0, &error)) << error;
        GiveSerial(sim_);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velk-records-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string Tcp() const { return "127.0.0.1:" + std::to_string(sim_.TcpPort()); }
    // Each run's per-user state in the test's own folder.
    std::vector<std::string> Env() const { return {"XDG_RUNTIME_DIR=" + dir_}; }
    velk::test::ProcessResult Fetch(const std::string& out) {
        velk::test::ProcessOptions options;
        options.env = Env();
        options.unset = {"VELK_PORT"};
        return velk::test::RunProcess(
            {VELK_TOOL_PATH, "--tcp", Tcp(), "records", "fetch", "--out", out}, options);
    }
    size_t Stored() {
        return sim_.WithTerminal([](Terminal& t) { return t.Records().Size(); });
    }
    // Waits, generously, until done() holds.
    template <class F> bool WaitFor(F done) {
        for (int i = 0; i < 6000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Simulator sim_;
    std::string dir_;
};

// Who runs a fetch, and how: the route, the user, the environment.
struct Runner {
    bool serial;     // else TCP
    bool nobody;     // as the unprivileged user nobody (needs root to start)
    bool runtimeDir; // XDG_RUNTIME_DIR set (a login shell), else unset (cron)
};

struct RaceCase {
    const char* name;
    Runner first, second;
};

// Every record's sequence number in a records file, in order.
std::vector<int> Sequences(const std::string& csv) {
    std::vector<int> seq;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
        seq.push_back(std::stoi(line.substr(0, line.find(','))));
    return seq;
}

// One fetch over the serial line and one over TCP of the same terminal, each
// to its own file, the second started while the first runs, from different
// environments and users: the second finds the terminal in use (naming the
// run and user that hold it) and fetches nothing; every record is in the
// files exactly once.
TEST_F(RecordRuns, TwoRunsOfOneTerminalNeverRunAtOnceWhoeverRunsThem) {
    const RaceCase cases[] = {
        {"serial with a runtime folder, then TCP as another user without",
         {true, false, true},
         {false, true, false}},
        {"TCP as another user without a runtime folder, then serial with one",
         {false, true, false},
         {true, false, true}},
        {"serial without a runtime folder, then TCP with one (cron and a login shell)",
         {true, false, false},
         {false, false, true}},
    };
    const bool root = geteuid() == 0;
    // Files both users may write.
    const std::string shared = dir_ + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    int first = 1;
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.first.nobody || c.second.nobody) && !root) {
            std::printf("[  SKIPPED ] %s: another user needs root to start\n", c.name);
            continue;
        }
        constexpr int kRecords = 1500;
        AddRecords(sim_, first, first + kRecords - 1);
        const auto start = [&](const Runner& r, const std::string& out) {
            std::vector<std::string> launcher;
            if (r.nobody)
                launcher = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                            "--clear-groups"};
            if (!r.runtimeDir)
                launcher.insert(launcher.end(), {"/usr/bin/env", "-u", "XDG_RUNTIME_DIR"});
            std::vector<std::string> args =
                r.serial ? std::vector<std::string>{"--port", sim_.LinePath()}
                         : std::vector<std::string>{"--tcp", Tcp()};
            args.insert(args.end(), {"records", "fetch", "--out", out});
            return std::make_unique<RunningTool>(
                args, r.runtimeDir ? Env() : std::vector<std::string>{}, launcher);
        };
        const std::string a = shared + "/" + std::to_string(first) + "-a.csv";
        const std::string b = shared + "/" + std::to_string(first) + "-b.csv";
        // Each answer a little late, so the first run still holds the
        // terminal when the second starts, however quick the machine.
        sim_.SetFaults({.delayMs = 10});
        auto one = start(c.first, a);
        ASSERT_TRUE(one->Started());
        // The first run holds the terminal once it has deleted its first batch.
        ASSERT_TRUE(WaitFor([&] { return Stored() < kRecords; })) << one->Err();
        auto two = start(c.second, b);
        ASSERT_TRUE(two->Started());
        EXPECT_EQ(two->Wait(120000), 70) << two->Out() << two->Err();
        EXPECT_TRUE(Search(two->Err(), "^velk: records fetch: terminal " + kSimSerial +
                                           " is in use by another velk run \\(pid [0-9]+, user " +
                                           (c.first.nobody ? "nobody" : "root") +
                                           "\\); lock file /[a-z/]+/velk-terminal-" + kSimSerial +
                                           "\\.lock \\(result 70\\)\n$"))
            << two->Err();
        EXPECT_EQ(one->Wait(120000), 0) << one->Err();
        sim_.ClearFaults();
        // Every record exactly once, in the two files together.
        std::vector<int> all = Sequences(ReadFile(a));
        const std::vector<int> more = Sequences(ReadFile(b));
        all.insert(all.end(), more.begin(), more.end());
        std::sort(all.begin(), all.end());
        std::vector<int> want(kRecords);
        std::iota(want.begin(), want.end(), first);
        EXPECT_EQ(all, want);
        EXPECT_EQ(Stored(), 0u);
        first += kRecords;
    }
    // The lock went with the run: the next one gets the terminal.
    AddRecords(sim_, first, first + 1);
    const auto again = Fetch(dir_ + "/again.csv");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(dir_ + "/again.csv"), Csv(first, first + 1));
}

// Run with fewer and fewer descriptors allowed (ulimit -n, soft and hard, so
// velk cannot raise it): where a file, the journal or the folder cannot be
// opened any more, the run says the system's reason and exits 75 (run it
// again with fewer jobs), never the usage code 72 nor a bare "write error".
// The lowest limits may stop the program before it starts (the sanitizers'
// own needs); those runs are not judged.
TEST_F(RecordRuns, RunningOutOfDescriptorsIsToldAsSuch) {
    int outOfDescriptors = 0, fetched = 0;
    for (int limit = 4; limit <= 24; ++limit) {
        SCOPED_TRACE(limit);
        AddRecords(sim_, 1, 25);
        const std::string out = dir_ + "/r" + std::to_string(limit) + ".csv";
        velk::test::ProcessOptions options;
        options.env = Env();
        options.unset = {"VELK_PORT"};
        const auto run = velk::test::RunProcess(
            {"/bin/sh", "-c",
             "ulimit -n \"$1\" && exec \"$0\" --tcp \"$2\" records fetch --out \"$3\"",
             VELK_TOOL_PATH, std::to_string(limit), Tcp(), out},
            options);
        EXPECT_NE(run.status, kExitUsage) << run.err;
        EXPECT_NE(run.status, kExitWriteFailed) << run.err;
        EXPECT_FALSE(Search(run.err, "write error")) << run.err;
        if (run.status == kExitNoResources) {
            ++outOfDescriptors;
            EXPECT_TRUE(Search(run.err, "^velk: records fetch: .*: Too many open files \\(run it "
                                        "again with fewer --jobs, or raise the descriptor "
                                        "limit\\) \\(result 75\\)\n$"))
                << run.err;
        }
        if (run.status == 0) ++fetched;
        sim_.WithTerminal([](Terminal& t) { t.Records().Clear(); });
    }
    EXPECT_GT(outOfDescriptors, 0);
    EXPECT_GT(fetched, 0);
}

// The file-size limit (as a full disk) cuts the second batch's lines short:
// the run stops before that batch's delete; the rerun cuts the file back to
// where the journal says the batch began and writes every record once.
TEST_F(RecordRuns, WriteCutShortByTheFileSizeLimitThenRerun) {
    AddRecords(sim_, 1, 45);
    const std::string out = dir_ + "/r.csv";
    velk::test::ProcessOptions options;
    options.env = Env();
    options.unset = {"VELK_PORT"};
    // 2560 bytes (512-byte blocks): the header and one batch fit, the second does not.
    const auto cut = velk::test::RunProcess(
        {"/bin/sh", "-c", "ulimit -f 5 && exec \"$0\" --tcp \"$1\" records fetch --out \"$2\"",
         VELK_TOOL_PATH, Tcp(), out},
        options);
    EXPECT_EQ(cut.status, 67) << cut.err;
    EXPECT_TRUE(Search(cut.err, "^velk: records fetch: .*/r\\.csv: file too large")) << cut.err;
    EXPECT_EQ(Stored(), 25u);
    const auto rerun = Fetch(out);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(Search(rerun.out, "the lines of a batch cut short were dropped \\(fetched "
                                  "again\\)\nfetched 25 records: 25 written"))
        << rerun.out;
    EXPECT_EQ(ReadFile(out), Csv(1, 45));
    EXPECT_EQ(Stored(), 0u);
}

// A run killed while it waits for the terminal's answer to a delete, the
// delete carried out or not: the rerun writes every record exactly once.
TEST_F(RecordRuns, KilledWhileItsDeleteIsAnsweredThenRerun) {
    for (bool carriedOut : {false, true}) {
        SCOPED_TRACE(carriedOut ? "delete carried out" : "delete not carried out");
        const std::string out = dir_ + (carriedOut ? "/done.csv" : "/kept.csv");
        AddRecords(sim_, 1, 45);
        std::atomic<int> deletes{0};
        velk::termsim::Handler original;
        sim_.WithTerminal([&](Terminal& t) {
            original = t.HandlerOf(0x02);
            t.Register(0x02, [&, carriedOut](Terminal& term, const velk::termsim::Request& r,
                                             velk::termsim::Reply& reply) {
                if (carriedOut) original(term, r, reply);
                reply.Silent(); // the answer never comes: the run waits for it
                ++deletes;
            });
        });
        RunningTool run({"--wait", "10000", "--tcp", Tcp(), "records", "fetch", "--out", out},
                        Env());
        ASSERT_TRUE(WaitFor([&] { return deletes.load() == 1; })) << run.Err();
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait(), 128 + SIGKILL);
        EXPECT_EQ(ReadFile(out), Csv(1, 20));
        sim_.WithTerminal([&](Terminal& t) { t.Register(0x02, original); });

        const auto rerun = Fetch(out);
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_TRUE(Search(rerun.out, carriedOut ? "^fetched 25 records: 25 written"
                                                 : "^fetched 45 records: 25 written to .*, 20 "
                                                   "already in it; 45 deleted"))
            << rerun.out;
        EXPECT_EQ(ReadFile(out), Csv(1, 45));
        EXPECT_EQ(Stored(), 0u);
    }
}
VELK_CLI_TABLE(VelkList, WithSerial(ListCases()));

} // namespace
