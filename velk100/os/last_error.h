// The reason of the calling thread's last failed transport start (StartComm,
// ConnectTcpTerminal, StartServerListen) or server-mode answer, read by the host with
// VelkLastErrorText(). Each thread keeps its own text; a success leaves it as
// it was. Portable: no OS calls.
#pragma once

#include <string_view>

namespace velk::os {

// Replaces the calling thread's text with "subject: reason" (or reason alone
// when subject is empty). Texts are cut at 255 bytes.
void SetLastErrorText(std::string_view subject, std::string_view reason);
inline void SetLastErrorText(std::string_view reason) {
    SetLastErrorText({}, reason);
}
// The calling thread's text; "" when nothing has failed on it. Valid until the
// thread's next SetLastErrorText.
const char* LastErrorText();

} // namespace velk::os
