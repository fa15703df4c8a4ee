// velk card and velk paramcard as a user runs them: a table of invocations
// against the terminal simulator on a pseudo-terminal, checked for exit
// status, output and the card's sectors afterwards.
#include "card_setup.h"
#include "cli_table.h"
#include "frames/commands.h"
#include "process.h"
#include "session/install_settings.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using velk::InstallSettings;
using velk::termsim::Installation;
using velk::termsim::MifareCard;
using velk::termsim::SectorState;
using velk::termsim::SectorStateOf;
using velk::termsim::Simulator;
using velk::termsim::Terminal;
using namespace velk::test::cli;

namespace {

const std::string kCard = "1A2B3C4D"; // bytes 0-3 of the default card's serial number

// The installation velk sees without VELK100_SETTINGS, and one with another root key.
Installation Ours() {
    // A default InstallSettings stands for no settings file, so the keys are the built-in ones.
    // Other() on it gives the installation whose cards these keys cannot open.
    return Installation::FromSettings(InstallSettings{});
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A card record as written into a file.
const Members kRecord = {
    {"s1_block0", "\"484F4C444552204F4E4500000000FF\""},
    {"s1_block1", "\"00112233445566778899AABBCC\""},
    {"s1_number1", "1"},
    {"s1_number2", "4294967295"},
    {"s1_number3", "0"},
    {"record_number", "123456"},
    {"s2_block0", "\"0102030405060708FF\""},
    {"s2_block1", "\"FFEEDDCCBBAA998877665544332211\""},
    {"s2_number1", "7"},
    {"s2_number2", "8"},
    {"s2_number3", "9"},
    {"charge_value", "2500"},
    {"charge_word_a", "5"},
    {"charge_word_b", "6"},
    {"charge_field", "1"},
    {"charge_date", "\"2025-12-31 23:59:58\""},
    {"water_value", "-300"},
    {"water_word_a", "0"},
    {"water_word_b", "0"},
    {"water_field", "2"},
    {"water_date", "\"0000-00-00 00:00:00\""},
};

// The record under the field names velk wrote before they were named by
// their place on the card: files that use them are still read.
Members Old(Members m) {
    // The same table as in the card JSON tests: each new name paired with its old, offset-based
    // one.
    const std::pair<const char*, const char*> kRenamed[] = {
        {"s1_block0", "data_0"},     {"s1_block1", "data_15"},    {"s1_number1", "number_28"},
        {"s1_number2", "number_32"}, {"s1_number3", "number_36"}, {"s2_block0", "data_44"},
        {"s2_block1", "data_53"},    {"s2_number1", "number_68"}, {"s2_number2", "number_72"},
        {"s2_number3", "number_76"},
    };
    // Members not in the table keep their names, so the record stays complete under a mix of old
    // and new names.
    for (auto& [name, value] : m)
        for (const auto& [now, old] : kRenamed)
            if (name == now) name = old;
    return m;
}

// Replaces the value of every member with that name. A name not in m leaves m unchanged rather
// than adding it.
Members With(Members m, const std::string& name, const std::string& value) {
    for (auto& [n, v] : m)
        if (n == name) v = value;
    return m;
}

// Removes every member with that name, which is how the file with a missing field is made.
Members Without(Members m, const std::string& name) {
    std::erase_if(m, [&](const auto& member) { return member.first == name; });
    return m;
}

// One member per line, as velk card read prints it.
std::string Text(const Members& m) {
    // Builds "{", then for each member a newline, two spaces, the quoted name, ": " and the value,
    // with commas between members. It ends with "\n}" and no trailing newline. For example, a:1
    // gives "{\n  \"a\": 1\n}", and an empty list gives "{\n}".
    std::string s = "{";
    for (size_t i = 0; i < m.size(); ++i)
        s += std::string(i ? "," : "") + "\n  \"" + m[i].first + "\": " + m[i].second;
    return s + "\n}";
}

// The text as a POSIX extended expression matching it literally.
std::string Literal(const std::string& text) {
    // Puts a backslash before each character of the set, so "{\n  \"a\"" becomes "\{\n  \"a\"" and
    // only the literal text matches.
    std::string s;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) s += '\\';
        s += c;
    }
    return s;
}

// What card read gives back for kRecord: the purse words as the card holds
// them, 0 after card write.
const std::string kReadBack =
    "^" + Literal(Text(With(With(kRecord, "charge_word_a", "0"), "charge_word_b", "0"))) + "\n$";

// The list is copied into the closure, so it is still there when the case's setup calls it with
// its directory. Each file is written under its name in that directory.
std::function<void(const std::string&)> Files(std::vector<std::pair<std::string, std::string>> f) {
    return [f](const std::string& dir) {
        for (const auto& [name, text] : f)
            WriteFile(dir + "/" + name, text);
    };
}

// True only when each listed sector is in the given state for inst. The default is sectors 1 to 5,
// the ones card commands use without --sectors. An empty list gives true.
bool AllSectors(const Terminal& t, const Installation& inst, SectorState state,
                std::vector<uint8_t> sectors = {1, 2, 3, 4, 5}) {
    for (uint8_t s : sectors)
        if (SectorStateOf(t.Card(), inst, s) != state) return false;
    return true;
}

// Issues the card on the reader with the other installation's keys, so ours are refused.
void IssueForeign(Simulator& sim) {
    sim.WithTerminal([](Terminal& t) { IssueCard(t.Card(), Ours().Other()); });
}

// Issues the card with our keys before the runs, so the purse commands find an issued card.
void IssueOurs(Simulator& sim) {
    sim.WithTerminal([](Terminal& t) { IssueCard(t.Card(), Ours()); });
}

// A user swapping cards: once the card on the reader is issued, the next
// ReadCardSN finds a fresh blank card there (UIDs 51 52 53 01, 02, ...), or
// one issued by another installation when foreign is set.
std::function<void(Simulator&)> SwapsCards(bool foreign = false) {
    // The wrapped handler stays registered for the whole case, so next keeps counting across its
    // runs. The first run's swaps give 51525301 and 51525302, and the second run's cards are
    // 51525303 and 51525304.
    return [foreign](Simulator& sim) {
        sim.WithTerminal([foreign](Terminal& t) {
            // Saved before Register replaces it, so the new handler can still answer with the real
            // serial.
            const velk::termsim::Handler readSn = t.HandlerOf(velk::proto::kCmdReadCardSN);
            t.Register(velk::proto::kCmdReadCardSN,
                       [readSn, foreign, next = uint8_t{1}](Terminal& t, const auto& req,
                                                            auto& reply) mutable {
                           // Swaps only once our keys have issued all five sectors. A card the
                           // other installation issued fails this test, so with foreign set, a
                           // card that was refused stays on the reader.
                           if (AllSectors(t, Ours(), SectorState::Issued)) {
                               // The new card's serial is 51 52 53 followed by the counter, so the
                               // first swap gives 51525301.
                               t.Card() = MifareCard({0x51, 0x52, 0x53, next++});
                               if (foreign) IssueCard(t.Card(), Ours().Other());
                           }
                           // The reply is built by the original handler, from whichever card is
                           // now on the reader.
                           readSn(t, req, reply);
                       });
        });
    };
}

// The test installation's root key as 32 hex digits. root.key holds the same 16 bytes, split over
// two lines.
const std::string kRootKey = "00112233445566778899AABBCCDDEEFF";

// Within a case the runs act in order on one simulated card, so LifeCycle's read sees what its
// issue wrote. The check lambda then looks at the card after the last run.
std::vector<Case> Cases() {
    // A second record at the edges of its ranges: the largest record number, 999999, and the last
    // date taken, 2063-12-31 23:59:59.
    const Members second =
        With(With(kRecord, "record_number", "999999"), "water_date", "\"2063-12-31 23:59:59\"");
    return {
        // ---- a card's life: blank, issued with a record, read, rewritten, cleared, blank ----
        {"LifeCycle",
         {{{"--port", "{port}", "card", "issue", "--record", "{dir}/record.json"},
           0,
           "^issued card " + kCard + "\nwrote the card record\n$"},
          {{"--port", "{port}", "card", "read"}, 0, kReadBack},
          {{"--port", "{port}", "card", "write", "--record={dir}/second.json"},
           0,
           "^wrote the card record to card " + kCard + "\n$"},
          {{"--json", "--port", "{port}", "card", "read"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kCard +
               "\",\"record\":\\{\"s1_block0\":\"484F4C444552204F4E4500000000FF\",.*"
               "\"record_number\":999999,.*\"charge_word_a\":0,.*"
               "\"water_date\":\"2063-12-31 23:59:59\"\\}\\}\n$"},
          {{"--port", "{port}", "card", "clear"}, 0, "^cleared card " + kCard + "\n$"},
          {{"--port", "{port}", "card", "read"},
           2,
           "^$",
           "^velk: card read " + kCard +
               " \\(no record on the card: issued without one, or "
               "cleared\\): checksum or check byte wrong \\(result 2\\)\n$"},
          {{"--json", "--port", "{port}", "card", "blank"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kCard + "\"\\}\n$"}},
         nullptr,
         [](Terminal& t) {
             // Blank again, and cleared: S1's data blocks hold zeros.
             return AllSectors(t, Ours(), SectorState::Transport) &&
                    t.Card().Raw(4) == MifareCard::Block{} &&
                    t.Card().Raw(6) == MifareCard::Block{};
         },
         false,
         Files({{"record.json", Text(Old(kRecord))}, {"second.json", Text(second)}})},
        {"IssueWithoutRecordKeysTheCardOnly",
         {{{"--port", "{port}", "card", "issue"}, 0, "^issued card " + kCard + "\n$"},
          {{"--port", "{port}", "card", "issue"},
           9,
           "^$",
           "^velk: card issue " + kCard +
               " \\(the card refused the transport key: already issued.*\\(result 9\\)\n$"}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Issued); }},

        // ---- the keys: built-in only without VELK100_SETTINGS, and then told ----
        {"BuiltInKeysAreToldAndAnUnusableFileRefuses",
         {{{"--port", "{port}", "card", "issue"},
           0,
           "^issued card " + kCard + "\n$",
           "^velk: VELK100_SETTINGS is not set: the cards get the library's built-in keys, which "
           "are public \\(set it to the installation's settings file\\)\n$"},
          {{"--port", "{port}", "card", "clear"},
           7,
           "^$",
           "velk: card clear " + kCard +
               " \\(Velk100 settings file \"[^\"]*/absent\": cannot be "
               "read \\(No such file or directory\\), not used; the commands that need an "
               "installation key return 7.*\\(result 7\\)\n$",
           false,
           {"VELK100_SETTINGS={dir}/absent"}},
          {{"--port", "{port}", "paramcard", "clear"},
           7,
           "^$",
           "velk: paramcard clear \\(Velk100 settings file \"[^\"]*/options\": setting "
           "\"ca\" is missing; .*\\(result 7\\)\n$",
           false,
           {"VELK100_SETTINGS={dir}/options"}}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Issued); },
         false,
         [](const std::string& dir) {
             // Holds only reply_assembly, so the file can be read but the setting ca is missing,
             // the refusal the paramcard clear run expects.
             Files({{"options", "reply_assembly = on\n"}})(dir);
             // Owner-only, as an installation keeps its settings file.
             chmod((dir + "/options").c_str(), 0600);
         }},

        // ---- several cards in a row, swapped on the reader ----
        {"IssuesSeveralCardsInARow",
         {{{"--port", "{port}", "card", "issue", "--count", "3", "--record", "{dir}/record.json"},
           0,
           "^issued card " + kCard +
               ", wrote the card record\nissued card 51525301, wrote the card record\n"
               "issued card 51525302, wrote the card record\n$",
           "^card 1 of 3 issued \\(SN " + kCard +
               "\\); place the next card\ncard 2 of 3 issued \\(SN 51525301\\); place the "
               "next card\n$"},
          {{"--json", "--port", "{port}", "card", "issue", "--count", "2"},
           0,
           "^\\{\"result\":0,\"sns\":\\[\"51525303\",\"51525304\"\\],\"issued\":2\\}\n$",
           "^card 1 of 2 issued \\(SN 51525303\\); place the next card\n$"},
          {{"--port", "{port}", "card", "issue", "--count", "2"},
           0,
           "issuing cards \\[#*\\.*\\] 0/2.*issuing cards \\[#+\\] 2/2.*issued card 51525306\r?\n$",
           "card 1 of 2 issued \\(SN 51525305\\)",
           true}},
         SwapsCards(),
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Issued); },
         false,
         Files({{"record.json", Text(kRecord)}})},
        {"SameCardIsNotIssuedTwice",
         {{{"--port", "{port}", "card", "issue", "--count", "2", "--card-wait", "1"},
           73,
           "^issued card " + kCard + "\n$",
           "^card 1 of 2 issued \\(SN " + kCard +
               "\\); place the next card\nvelk: card issue: waited 1 s for the next card \\(1 of 2 "
               "cards issued\\): .*\\(result 73\\)\n$"},
          {{"--json", "--port", "{port}", "card", "issue", "--count", "2"},
           9,
           "^\\{\"result\":9,\"sns\":\\[\\],\"issued\":0,\"error\":\"card issue " + kCard,
           "\\(0 of 2 cards issued\\): authentication failed: .* \\(terminal status 2\\) \\(result "
           "9\\)\n$"}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Issued); }},
        {"RefusedCardEndsTheRun",
         {{{"--port", "{port}", "card", "issue", "--count", "3"},
           9,
           "^issued card " + kCard + "\n$",
           "place the next card\nvelk: card issue 51525301 \\(the card refused the transport "
           "key.*\\(1 of 3 cards issued\\).*\\(result 9\\)\n$"}},
         SwapsCards(true),
         [](Terminal& t) { return AllSectors(t, Ours().Other(), SectorState::Issued); }},

        // ---- another installation's card, a blank card, no card ----
        {"AnotherInstallationsCardIsRefused",
         {{{"--port", "{port}", "card", "read"},
           6,
           "^$",
           "^velk: card read " + kCard +
               " \\(the card refused this installation's keys.*"
               "\\(result 6\\)\n$"},
          {{"--port", "{port}", "card", "issue", "--record", "{dir}/record.json"},
           9,
           "^$",
           "card issue " + kCard + " \\(the card refused the transport key"},
          {{"--port", "{port}", "card", "write", "--record", "{dir}/record.json"},
           9,
           "^$",
           "card write " + kCard},
          {{"--port", "{port}", "card", "blank"}, 9, "^$", "card blank " + kCard}},
         IssueForeign,
         [](Terminal& t) { return AllSectors(t, Ours().Other(), SectorState::Issued); },
         false,
         Files({{"record.json", Text(kRecord)}})},
        {"BlankCardHasNoRecord",
         {{{"--port", "{port}", "card", "read"}, 6, "^$", "not issued, or another installation"},
          {{"--port", "{port}", "card", "clear"}, 9, "^$", "^velk: card clear " + kCard}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Transport); }},
        {"NoCardOnTheReader",
         {{{"--port", "{port}", "card", "read"},
           6,
           "^$",
           "^velk: card read: reading the card's serial number \\(is a card on the reader\\?\\)"},
          {{"--json", "--port", "{port}", "paramcard", "charge", "--record", "{dir}/purse.json"},
           6,
           "^\\{\"result\":6,\"error\":\"paramcard charge: reading the card's serial number",
           "result 6"}},
         [](Simulator& s) { s.SetCardPresent(false); },
         nullptr,
         false,
         Files({{"purse.json", R"({"value":1,"word_a":0,"word_b":0,"field":0,)"
                               R"("date":"0000-00-00 00:00:00"})"}})},

        // ---- sectors and keys ----
        {"OtherSectors",
         {{{"--port", "{port}", "card", "issue", "--sectors", "10,11,12,13,14", "--record",
            "{dir}/record.json"},
           0},
          {{"--port", "{port}", "card", "read", "--sectors=10,11,12,13,14"}, 0, kReadBack},
          {{"--port", "{port}", "card", "read"}, 6, "^$", "card read " + kCard}},
         nullptr,
         [](Terminal& t) {
             // Sectors 10-14 are issued and sectors 1-5 stay in transport state, which is why the
             // plain card read ends with 6.
             return AllSectors(t, Ours(), SectorState::Issued, {10, 11, 12, 13, 14}) &&
                    AllSectors(t, Ours(), SectorState::Transport);
         },
         false,
         Files({{"record.json", Text(kRecord)}})},
        {"RootKeyFromAFileOrTheSettings",
         {{{"--port", "{port}", "card", "issue", "--root-key-file", "{dir}/root.key", "--record",
            "{dir}/record.json"},
           0,
           "^issued card " + kCard + "\nwrote the card record\n$"},
          // Not this installation's default keys any more.
          {{"--port", "{port}", "card", "read"}, 6, "^$", "card read " + kCard},
          // The settings file with the same root key opens it, and the key is never shown.
          {{"--port", "{port}", "card", "read"},
           0,
           kReadBack,
           "^$",
           false,
           {"VELK100_SETTINGS={dir}/settings"}},
          {{"--json", "--port", "{port}", "card", "blank", "--root-key-file", "{dir}/root.key"},
           0,
           "^\\{\"result\":0,\"sn\":\"" + kCard + "\"\\}\n$"}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Transport); },
         false,
         [](const std::string& dir) {
             // root.key shows what a key file may hold: a comment line, and the 16 bytes split
             // over lines with spaces between them.
             Files({{"record.json", Text(kRecord)},
                    {"root.key", "# root key of the test installation\n0011223344556677\n"
                                 "88 99 AA BB CC DD EE FF\n"},
                    // The built-in constants, written out: a file names every key.
                    {"settings", "ca = 3C\ncb = A7\nparam_card_key = 76656C6B7063\nroot_key = " +
                                     kRootKey + "\n"}})(dir);
             chmod((dir + "/settings").c_str(), 0600); // as an installation keeps it
         }},

        // ---- parameter cards and purse sectors ----
        {"ParamCardWrite",
         {{{"--port", "{port}", "paramcard", "write",
            "000102030405060708090A0B0C0D0E0F101112131415161718191A1B"},
           0,
           "^wrote the parameter card\n$"}},
         nullptr,
         [](Terminal& t) {
             // Block 1 is sector 0's first data block, and block 3 is its trailer.
             const MifareCard::Block first = t.Card().Raw(1);
             const MifareCard::Block trailer = t.Card().Raw(3);
             // The check byte is the complement of the XOR of the first 15 bytes. For 00 to 0E the
             // XOR is 0x0F, so byte 15 must be 0xF0.
             uint8_t check = 0;
             for (int i = 0; i < 15; ++i)
                 check ^= first[i];
             // Block 1 holds record bytes 0-14 and the check byte; sector 0 the issued bits.
             return first[0] == 0x00 && first[14] == 0x0E && first[15] == uint8_t(~check) &&
                    trailer[6] == 0x08 && trailer[7] == 0x77 && trailer[8] == 0x8F &&
                    trailer[0] != 0xFF;
         }},
        {"ParamCardWrittenTwiceThenCleared",
         {{{"--port", "{port}", "paramcard", "write", std::string(56, '1')}, 0},
          {{"--port", "{port}", "paramcard", "write", std::string(56, '2')},
           9,
           "^$",
           "^velk: paramcard write: authentication failed: the card does not take this key \\(or "
           "key type\\) for the sector \\(terminal status 2\\) \\(result 9\\)\n$"},
          {{"--json", "--port", "{port}", "paramcard", "clear"}, 0, "^\\{\"result\":0\\}\n$"}},
         nullptr,
         [](Terminal& t) {
             // The MIFARE Classic transport trailer: key A as six FF bytes, access bytes FF 07 80
             // 69, and key B as six FF bytes. paramcard clear must restore it and zero blocks 1
             // and 2.
             const MifareCard::Block transport = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                                  0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
             return t.Card().Raw(1) == MifareCard::Block{} &&
                    t.Card().Raw(2) == MifareCard::Block{} && t.Card().Raw(3) == transport;
         }},
        {"PurseSectorsOfAnIssuedCard",
         {{{"--port", "{port}", "card", "write", "--record", "{dir}/record.json"}, 0},
          {{"--port", "{port}", "paramcard", "charge", "--record", "{dir}/purse.json"},
           0,
           "^wrote the charge purse of card " + kCard + "\n$"},
          {{"--port", "{port}", "paramcard", "water", "--record", "{dir}/purse.json"}, 0},
          {{"--json", "--port", "{port}", "card", "read"},
           0,
           "\"charge_value\":1000,\"charge_word_a\":258,\"charge_word_b\":772,\"charge_field\":7,"
           "\"charge_date\":\"2025-12-31 23:59:58\",\"water_value\":1000,\"water_word_a\":258,"}},
         IssueOurs,
         [](Terminal& t) {
             // S4 block 0: the purse block with the words and their complements.
             const MifareCard::Block purse = {0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                                              0x02, 0x01, 0xFD, 0xFE, 0x04, 0x03, 0xFB, 0xFC};
             // Blocks 16 and 17, the first two of sector 4, each hold the whole purse block. The
             // block is value 1000 as E8 03 00 00 and its complement 17 FC FF FF, then word_a 02
             // 01 with FD FE, and word_b 04 03 with FB FC.
             return t.Card().Raw(16) == purse && t.Card().Raw(17) == purse;
         },
         false,
         Files({{"record.json", Text(kRecord)},
                {"purse.json", R"({"value": 1000, "word_a": 258, "word_b": 772, "field": 7,)"
                               R"( "date": "2025-12-31 23:59:58"})"}})},
        {"PurseOfABlankCardIsRefused",
         {{{"--port", "{port}", "paramcard", "water", "--record", "{dir}/purse.json"},
           9,
           "^$",
           "^velk: paramcard water " + kCard +
               ": authentication failed: .*\\(terminal status 2\\) \\(result 9\\)\n$"}},
         nullptr,
         [](Terminal& t) { return t.Card().Raw(20) == MifareCard::Block{}; },
         false,
         Files({{"purse.json", R"({"value":1,"word_a":0,"word_b":0,"field":0,)"
                               R"("date":"0000-00-00 00:00:00"})"}})},

        // ---- the serial line only ----
        {"CardCommandsRefuseTcp",
         {{{"--tcp", "{tcp}", "card", "read"}, 72, "^$", "serial line only: use --port"},
          {{"--tcp", "{tcp}", "card", "issue"}, 72, "^$", "serial line only"},
          {{"--tcp", "{tcp}", "paramcard", "clear"}, 72, "^$", "serial line only"}},
         nullptr,
         [](Terminal& t) { return AllSectors(t, Ours(), SectorState::Transport); },
         true},

        // ---- usage, files and documents ----
        {"Help",
         {{{"card", "--help"}, 0, "^usage: velk card issue .*--root-key-file.*Half-issued"},
          {{"paramcard", "-h"}, 0, "^usage: velk paramcard write DATA\n"}}},
        {"UsageErrors",
         {{{"card"},
           72,
           "^$",
           "^velk: say issue, read, write, clear, blank or template\nvelk: see 'velk card "
           "--help'\n$"},
          {{"card", "format"}, 72, "^$", "say issue, read"},
          {{"card", "read", "extra"},
           72,
           "^$",
           "unexpected argument \\(word 2 after the command\\)"},
          {{"card", "read", "--bogus"}, 72, "^$", "unknown option --bogus"},
          {{"card", "write"}, 72, "^$", "card write needs --record FILE"},
          {{"card", "issue", "--count", "0"}, 72, "^$", "--count takes a number of cards 1-10000"},
          {{"card", "issue", "--count", "10001"}, 72, "^$", "--count takes a number"},
          {{"card", "issue", "--count", "2", "--card-wait", "x"}, 72, "^$", "--card-wait takes"},
          {{"card", "issue", "--card-wait", "5"}, 72, "^$", "--card-wait goes with --count"},
          {{"card", "read", "--count", "2"}, 72, "^$", "--count and --card-wait go with issue"},
          {{"card", "read", "--record", "x.json"}, 72, "^$", "--record goes with issue or write"},
          {{"card", "read", "--sectors", "1,2,3,4"}, 72, "^$", "--sectors takes five different"},
          {{"card", "read", "--sectors", "1,2,3,4,4"}, 72, "^$", "--sectors takes five different"},
          {{"card", "read", "--sectors", "1,2,3,4,256"}, 72, "^$", "--sectors takes five"},
          {{"card", "read", "--root-key-file", "{dir}/none"},
           72,
           "^$",
           "--root-key-file .*/none: No such file"},
          {{"card", "read", "--root-key-file", "{dir}/short.key"},
           72,
           "^$",
           "--root-key-file .*/short.key: expected 16 bytes in hex"},
          {{"paramcard"}, 72, "^$", "say write, clear, charge or water"},
          {{"paramcard", "write", "0011"}, 72, "^$", "DATA must be 28 bytes in hex"},
          {{"paramcard", "write"}, 72, "^$", "DATA must be 28 bytes in hex"},
          {{"paramcard", "clear", "--sectors", "1,2,3,4,5"}, 72, "^$", "go with charge or water"},
          {{"paramcard", "water"}, 72, "^$", "paramcard water needs --record FILE"}},
         nullptr,
         nullptr,
         false,
         Files({{"short.key", "0011223344556677"}})},
        {"RecordFileErrors",
         {{{"card", "write", "--record", "{dir}/none.json"},
           72,
           "^$",
           "^velk: .*/none.json: No such file or directory\nvelk: see 'velk card --help'\n$"},
          {{"card", "write", "--record", "-"},
           72,
           "^$",
           "^velk: standard input: line 1, column 1: empty document"},
          {{"card", "write", "--record", "{dir}/broken.json"},
           72,
           "^$",
           "^velk: .*/broken.json: line 3, column 16: a number may not start with 0\n"},
          {{"--json", "card", "issue", "--record", "{dir}/unknown.json"},
           72,
           "^\\{\"result\":72,\"error\":\"card record: unknown field \\\\\"holder\\\\\"",
           "card record: unknown field \"holder\" \\(line 23\\)"},
          {{"card", "write", "--record", "{dir}/missing.json"},
           72,
           "^$",
           "card record: missing field \"charge_date\""},
          {{"card", "write", "--record", "{dir}/range.json"},
           72,
           "^$",
           "card record: record_number \\(line 7\\) must be a whole number 0 to 999999"},
          {{"card", "write", "--record", "{dir}/date.json"},
           72,
           "^$",
           "card record: charge_date \\(line 17\\) must be \"YYYY-MM-DD HH:MM:SS\""},
          {{"paramcard", "charge", "--record", "{dir}/record.json"},
           72,
           "^$",
           "purse record: unknown field \"s1_block0\""},
          // A name from the file reaches the terminal escaped: no control byte
          // of it, and no NUL cutting the message short.
          {{"card", "write", "--record", "{dir}/escape.json"},
           72,
           "^$",
           "^velk: card record: unknown field \"\\\\x1B\\[2J\\\\x00hidden\" \\(line 23\\)\n"}},
         nullptr,
         nullptr,
         false,
         Files({{"broken.json", "{\n  \"data_0\": \"00\",\n  \"number_28\": 01\n}"},
                {"unknown.json",
                 Text(kRecord).substr(0, Text(kRecord).size() - 2) + ",\n  \"holder\": \"x\"\n}"},
                {"missing.json", Text(Without(kRecord, "charge_date"))},
                {"range.json", Text(With(kRecord, "record_number", "1000000"))},
                {"date.json", Text(With(kRecord, "charge_date", "\"2025-02-29 00:00:00\""))},
                {"record.json", Text(kRecord)},
                {"escape.json", Text(kRecord).substr(0, Text(kRecord).size() - 2) +
                                    ",\n  \"\\u001b[2J\\u0000hidden\": \"x\"\n}"}})},
    };
}

VELK_CLI_TABLE(VelkCard, Cases());

// The record card template prints is a valid one as it stands: issue and
// write take it from a file, and card read gives back exactly that text. The
// fields are named by their place and --help lists each with its length.
TEST(VelkCardTemplate, IsAcceptedByIssueAndWriteAndReadsBackTheSame) {
    using velk::test::ProcessOptions;
    using velk::test::RunProcess;
    ProcessOptions options;
    // Unset so that the tool takes neither a port nor a settings file from the environment the
    // test runs in. The commands then use the built-in keys and only the --port given below.
    options.unset = {"VELK_PORT", "VELK100_SETTINGS"};
    // No --port is given, since printing the template needs no terminal.
    const auto shown = RunProcess({ToolPath(), "card", "template"}, options);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Every field starts at zero: 30 zero digits for a 15-byte block, record_number 0, and the
    // all-zero date.
    EXPECT_TRUE(Search(shown.out, "^\\{\n  \"s1_block0\": \"0{30}\",\n.*\"record_number\": 0,.*"
                                  "\"water_date\": \"0000-00-00 00:00:00\"\n\\}\n$"))
        << shown.out;
    const auto help = RunProcess({ToolPath(), "card", "--help"}, options);
    // Each field's help line gives its name, length, form and place on the card, and the old name
    // it replaces.
    EXPECT_TRUE(Search(help.out, "\n    s1_block0      15 bytes  hex, 30 digits +S1 block 0; was "
                                 "data_0\n.*\n    water_date      6 bytes  date +S5\n"))
        << help.out;

    // A fresh simulator, whose default card is blank, so issue finds the transport keys.
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // mkdtemp replaces the X's in place, so the template is a writable array and not a string
    // literal.
    char dir[] = "/tmp/velk-template-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/card.json";
    WriteFile(file, shown.out);
    // Puts the tool and the simulator's line in front of every command.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {ToolPath(), "--port", sim.LinePath()});
        return RunProcess(args, options);
    };
    // The same file serves for issue and then for write, so both must take the template as it
    // stands.
    const auto issued = run({"card", "issue", "--record", file});
    EXPECT_EQ(issued.status, 0) << issued.err;
    const auto written = run({"card", "write", "--record", file});
    EXPECT_EQ(written.status, 0) << written.err;
    const auto read = run({"card", "read"});
    EXPECT_EQ(read.status, 0) << read.err;
    // The text must be equal byte for byte. The template's zero charge words are also what the
    // card gives back after a write, so nothing differs.
    EXPECT_EQ(read.out, shown.out);
    // Removes the directory and the card file in it.
    std::filesystem::remove_all(dir);
}

} // namespace
