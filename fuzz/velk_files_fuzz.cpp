// The files the velk tool reads: a card record or purse as JSON, a card list,
// and a line of a records file it continues. Any bytes as each; whatever one
// reader accepts is written out again and must read back the same.
#include "cards/card_json.h"
#include "core/json_reader.h"
#include "lists/card_list_file.h"
#include "records/record_csv.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace velk::cli;

namespace {

void Check(bool sound) {
    if (!sound) std::abort();
}

void CardRecordJson(std::string_view text) {
    json::Object object;
    json::Error error;
    if (!ParseObject(text, object, error)) return;
    uint8_t record[kCardRecordSize] = {};
    std::string why;
    if (CardRecordFromJson(object, record, why)) {
        // The record shown as JSON reads back to the same bytes.
        json::Object again;
        Check(ParseObject(JsonObjectText(CardRecordMembers(record), false), again, error));
        uint8_t back[kCardRecordSize] = {};
        Check(CardRecordFromJson(again, back, why));
        Check(std::memcmp(record, back, sizeof record) == 0);
    }
    uint8_t purse[kPurseRecordSize] = {};
    PurseRecordFromJson(object, 0x4D3C2B1A, purse, why);
}

void CardList(std::string_view text) {
    std::vector<uint32_t> cards;
    std::string error;
    if (!ParseCardList(text, cards, error)) return;
    for (ListKind kind : {ListKind::Ic, ListKind::Id}) {
        const size_t n = std::min(cards.size(), EntriesPerFrame(kind));
        const std::vector<uint8_t> block = ListBlock(kind, kListFlagBlack, cards.data(), n);
        Check(block.size() >= n * EntryBytes(kind));
    }
}

void RecordLine(std::string_view line) {
    RecordBytes record{};
    if (!ParseRecordLine(line, record)) return;
    std::string written = FormatRecordLine(record);
    Check(!written.empty() && written.back() == '\n');
    written.pop_back();
    RecordBytes back{};
    Check(ParseRecordLine(written, back) && back == record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CardRecordJson(text);
    CardList(text);
    RecordLine(text);
    return 0;
}
