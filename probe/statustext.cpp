/*
 * Builds the connection texts from plain inputs, leaving the window only to place them.
 */
#include "statustext.h"

#include "textutil.h"

#include <cstring>

namespace probe {

QString OpenComFailsText(const char* reason) {
    const QString first = QStringLiteral("Open Com Fails!");
    if (!reason) return first;
    // Bounded read: a text without its terminator within the limit is cut there.
    const size_t length = strnlen(reason, kReasonChars);
    // The reason is decoded from the local 8-bit encoding and trimmed, so a reason made only of
    // spaces or a line end counts as none.
    const QString why = TrimControl(QString::fromLocal8Bit(reason, static_cast<qsizetype>(length)));
    if (why.isEmpty()) return first;
    return first + QLatin1Char('\n') + why;
}

QString NotConnectedText() {
    return QStringLiteral("Not connected");
}

QString SerialStateText(const QString& port, const QString& baud) {
    return QStringLiteral("Serial %1, %2 baud").arg(port, baud);
}

// Example: ("StartComm", 1) gives "StartComm: 1 ok". Any nonzero result, negative ones included,
// reads as ok.
QString CallResultText(const char* entry, int32_t result) {
    return QStringLiteral("%1: %2 %3")
        .arg(QLatin1String(entry))
        .arg(result)
        .arg(result != 0 ? QStringLiteral("ok") : QStringLiteral("failed"));
}

} // namespace probe
