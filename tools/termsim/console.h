// termsim's console while it serves: lines typed on standard input, and the
// stop asked for by SIGINT, SIGTERM or a command (quit).
#pragma once

#include <functional>
#include <string>

namespace velk::termsim {

// From now on SIGINT and SIGTERM ask to stop.
void CatchStopSignals();
void AskToStop();

// Until asked to stop: hands each whole line of standard input (without its
// \r, at most 200 characters kept) to onLine, and runs onTick before each
// wait for input (at least every 200 ms). Once standard input is closed it
// keeps serving until a signal.
void ServeConsole(const std::function<void(const std::string& line)>& onLine,
                  const std::function<void()>& onTick = {});

} // namespace velk::termsim
