/*
 * Holds an exclusive flock on a lock file for each terminal, kept in a private folder for each
 * user, so that a second run on the same terminal is turned away. Take first makes sure of the
 * folder with PrivateFolder, then opens the file and tries the lock without waiting. When it gets
 * the lock, it writes its own pid into the file; a run that finds the lock busy reads that pid
 * back for its message. The lock lasts as long as fd_ stays open, and the destructor closes it.
 */
#include "terminal_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::cli {

namespace {

std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The folder exists (made if need be), is a real folder of this user and no
// one else can write in it.
bool PrivateFolder(const std::string& folder, std::string& message) {
    // EEXIST is accepted because a folder left by an earlier run is checked next rather than made
    // again.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        message = Reason(folder);
        return false;
    }
    struct stat st {};
    // lstat, not stat, so a symlink in the folder's place fails the S_ISDIR test below.
    if (lstat(folder.c_str(), &st) != 0) {
        message = Reason(folder);
        return false;
    }
    // 022 is the write bit for group and for others: mode 0700 or 0755 passes, while 0775 or 0777
    // fails.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022) != 0) {
        message = folder + ": not a folder of this user's own that only they can write "
                           "(the terminal locks are kept there)";
        return false;
    }
    return true;
}

} // namespace

TerminalLock::~TerminalLock() {
    if (fd_ >= 0) close(fd_);
}

std::string TerminalLock::Folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored and the /tmp folder is used instead.
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/velk";
    return "/tmp/velk-" + std::to_string(getuid());
}

TerminalLock::Result TerminalLock::Take(const std::string& serialHex, std::string& message) {
    const std::string folder = Folder();
    if (!PrivateFolder(folder, message)) return Result::Failed;
    const std::string path = folder + "/terminal-" + serialHex + ".lock";
    // O_NOFOLLOW makes the open fail if the lock file's name is a symlink, and O_CLOEXEC keeps
    // child processes from inheriting the descriptor.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        message = Reason(path);
        return Result::Failed;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            message = Reason(path);
            return Result::Failed;
        }
        char pid[24] = {};
        // Reads at most 23 bytes, and only as many as n builds the holder string from.
        const ssize_t n = pread(fd_, pid, sizeof pid - 1, 0);
        std::string holder = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "";
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
            holder.pop_back();
        message = "terminal " + serialHex + " is in use by another velk run" +
                  (holder.empty() ? "" : " (pid " + holder + ")") + "; lock file " + path;
        // Closing here leaves fd_ at -1, so the destructor closes nothing more.
        close(fd_);
        fd_ = -1;
        return Result::Busy;
    }
    // Who holds it, for the message of a run that finds it taken.
    const std::string self = std::to_string(getpid()) + "\n";
    // Truncating first keeps a shorter pid from leaving the tail of a longer one: "42\n" written
    // over "12345\n" would read "42\n45\n".
    if (ftruncate(fd_, 0) == 0) {
        // A failed write still leaves the lock held; only a busy run's message loses the pid.
        [[maybe_unused]] const ssize_t n = pwrite(fd_, self.data(), self.size(), 0);
    }
    return Result::Taken;
}

} // namespace velk::cli
