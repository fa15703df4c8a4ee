// Texts the console shows about its connection: the status bar's two panels
// and the box of a port that did not open, with the library's reason.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace probe {

// The library keeps at most this many characters of a reason; more is not read.
constexpr size_t kReasonChars = 255;

// "Open Com Fails!", and on a second line the reason the library gave (trimmed),
// when it gave one. A null or empty reason leaves the first line alone.
QString OpenComFailsText(const char* reason);

// The connection panel: "Not connected" while no port is open.
QString NotConnectedText();
// The connection panel with a serial port open: "Serial /dev/pts/3, 19200 baud".
QString SerialStateText(const QString& port, const QString& baud);

// The result panel after a library call: "StartComm: 1 ok", "WriteCommData: 0 failed".
// The transport calls give nonzero on success.
QString CallResultText(const char* entry, int32_t result);

} // namespace probe
