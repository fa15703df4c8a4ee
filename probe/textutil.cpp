/*
 * Trims spaces and control characters from the ends of text, and splits the text of a send file
 * into items of at most kSendFilePieceChars characters.
 */
#include "textutil.h"

namespace probe {

QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Works on bytes: the UTF-8 bytes of non-ASCII characters are all 0x80 or above and are never
// trimmed. The result is a view of the caller's text, which must stay alive while it is used.
std::string_view TrimControl(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    return text.substr(begin, end - begin);
}

QStringList SplitSendFileText(const QString& contents) {
    QStringList items;
    if (contents.isEmpty()) return items;
    QStringList lines = contents.split(QLatin1Char('\n'));
    // Example: "a\r\nb\n" splits into "a\r", "b" and a final empty string, which is dropped here.
    // Chopping the carriage return then gives the items "a" and "b".
    if (contents.endsWith(QLatin1Char('\n'))) lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) {
            items.append(QString());
            continue;
        }
        qsizetype pos = 0;
        while (pos < line.size()) {
            // Example: a 450-character line gives pieces of 199, 199 and 52 characters.
            qsizetype len = std::min(kSendFilePieceChars, line.size() - pos);
            // Never split a surrogate pair between two pieces.
            if (pos + len < line.size() && line.at(pos + len - 1).isHighSurrogate() && len > 1)
                --len;
            // Each piece is trimmed on its own, so a piece of only spaces becomes an empty item.
            items.append(TrimControl(line.mid(pos, len)));
            pos += len;
        }
    }
    return items;
}

} // namespace probe
