// One velk run per terminal at a time on this machine, whoever runs it and
// whatever route it takes (serial line or TCP) and file it writes: a lock file
// named by the terminal's serial number (from its identity block), held with
// flock while the run lasts and released by the system when the process ends,
// however it ends.
//
// The folder is the machine's own for lock files, the same for every user and
// every environment: the first of /run/lock, /var/lock and /tmp that is a
// folder of root's that every user may create files in, with the sticky bit
// on (no one removes or renames another's file). The lock file in it is
// velk-terminal-<serial number in hex>.lock: empty, read-only (0444), made
// whole under its name (written under a name of its own, then linked), opened
// without following a symbolic link and taken only when it is a regular file
// still under its name. It is kept for the next run: one file per terminal.
// The run holding it is found in /proc/locks (pid) and /proc (user).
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
    // waiting. Busy: another run holds it (message names its pid and user and
    // the lock file); Failed: no lock folder, or the file could not be used
    // (message says why; Errno() has the system's reason, 0 when none).
    Result Take(const std::string& serialHex, std::string& message);
    int Errno() const { return errno_; }

    // The folder the lock files are in, "" when none of the candidates is fit
    // (why in reason).
    static std::string Folder(std::string& reason);

  private:
    int fd_ = -1;
    int errno_ = 0;
};

} // namespace velk::cli
