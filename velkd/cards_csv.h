// The cards file of `velkd cards import`: one card a line,
//   card,group[,valid_from,valid_to]
// card 8 hex digits, dates YYYY-MM-DD (either may be empty). A first line
// naming the columns ("card,group...") is skipped, as are blank lines and
// lines starting with "#". Pure.
#pragma once

#include "store.h"

#include <string>
#include <string_view>
#include <vector>

namespace velkd {

constexpr size_t kMaxImportCards = 1000000;

// False at the first bad line: "line N: FIELD: why".
bool ParseCardsCsv(std::string_view text, std::vector<CardRow>& out, std::string& error);

} // namespace velkd
