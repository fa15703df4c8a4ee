// Small text helpers of the console: trimming and splitting send files.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace probe {

// Removes leading and trailing characters with codes 32 and below.
QString TrimControl(const QString& text);
std::string_view TrimControl(std::string_view text);

// Longest piece of a line that becomes one item of the send list.
constexpr qsizetype kSendFilePieceChars = 199;

// Splits the contents of a send file into list items: one item per line,
// a line longer than kSendFilePieceChars characters giving several pieces;
// every item trimmed; empty lines give empty items; the line end after the
// last line does not add an item.
QStringList SplitSendFileText(const QString& contents);

} // namespace probe
