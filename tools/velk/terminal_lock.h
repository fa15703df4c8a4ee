// One velk run per terminal at a time, whatever the route (serial line or
// TCP) and whatever file it writes: a lock file named by the terminal's
// serial number (from its identity block), held with flock while the run
// lasts and released by the system when the process ends, however it ends.
//
// The folder: $XDG_RUNTIME_DIR/velk when XDG_RUNTIME_DIR is an absolute path,
// otherwise /tmp/velk-<uid>; created 0700 and refused when it is not a folder
// of the user's own that only they can write. The lock file in it is
// terminal-<serial number in hex>.lock and holds the pid of its holder.
#pragma once

#include <string>

namespace velk::cli {

class TerminalLock {
  public:
    enum class Result { Taken, Busy, Failed };

    TerminalLock() = default;
    ~TerminalLock(); // releases the lock
    TerminalLock(const TerminalLock&) = delete;
    TerminalLock& operator=(const TerminalLock&) = delete;

    // Takes the lock of the terminal with this serial number (hex) without
    // waiting. Busy: another process holds it (message names it and the lock
    // file); Failed: the folder or the file could not be used (message says why).
    Result Take(const std::string& serialHex, std::string& message);

    // The folder the lock files are in.
    static std::string Folder();

  private:
    int fd_ = -1;
};

} // namespace velk::cli
