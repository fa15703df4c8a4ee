/*
 * Formats one frame as a display line in the hex form or the text form. Both build the header
 * columns from fixed runs of spaces, so the fields line up under the column labels.
 */
#include "frameline.h"

namespace probe {

namespace {

QString Spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

void AppendHexByte(QString& out, uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.append(QLatin1Char(kDigits[b >> 4]));
    out.append(QLatin1Char(kDigits[b & 0x0F]));
    out.append(QLatin1Char(' '));
}

uint8_t ByteAt(std::span<const uint8_t> frame, size_t i) {
    return i < frame.size() ? frame[i] : 0;
}

} // namespace

QString HexFrameLine(std::span<const uint8_t> frame) {
    QString t;
    t.reserve(static_cast<qsizetype>(frame.size()) * 3);
    for (uint8_t b : frame)
        AppendHexByte(t, b);
    // Data: from the 16th character of t up to, not including, its last one.
    const qsizetype dataLen = std::max<qsizetype>(0, t.size() - 1 - 15);
    QString line;
    line.reserve(26 + t.size());
    line += Spaces(3);
    line += t.mid(0, 6);
    line += Spaces(8);
    line += t.mid(6, 3);
    line += Spaces(10);
    line += t.mid(9, 6);
    line += Spaces(5);
    line += t.mid(15, dataLen);
    return line;
}

QString DataAsText(std::span<const uint8_t> data) {
    QString text;
    text.reserve(static_cast<qsizetype>(data.size()));
    for (uint8_t b : data) {
        switch (b) {
        case 0x0D:
            text += QLatin1String("\\r");
            break;
        case 0x0A:
            text += QLatin1String("\\n");
            break;
        case 0x00:
            text += QLatin1String("\\0");
            break;
        default:
            // Any other byte becomes the character with that code, so 0xE9 shows as é.
            text += QChar(static_cast<char16_t>(b));
            break;
        }
    }
    return text;
}

QString TextFrameLine(std::span<const uint8_t> frame) {
    QString line = Spaces(3);
    AppendHexByte(line, ByteAt(frame, 0));
    AppendHexByte(line, ByteAt(frame, 1));
    line += Spaces(8);
    AppendHexByte(line, ByteAt(frame, 2));
    line += Spaces(12);
    // The length is big-endian: bytes 01 02 give 1 * 256 + 2 = 258.
    line += QString::number(ByteAt(frame, 3) * 256 + ByteAt(frame, 4));
    line += QChar(0x3000);
    line += Spaces(5);
    line += QChar(0x3000);
    // The data starts at byte 5, so a frame of five bytes or fewer shows none.
    if (frame.size() > 5) line += DataAsText(frame.subspan(5));
    return line;
}

} // namespace probe
