#include "files/terminal_lock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace velk::cli {

namespace {

// Where lock files go, in the order they are tried.
const char* const kLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};

// Tries at a lock file that turns out replaced or removed between its opening
// and its taking (each try starts over): more would mean someone keeps doing
// it on purpose.
constexpr int kMaxTries = 8;

std::string Reason(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// A folder of root's that every user may create files in and no one may
// remove or rename another's file in (world-writable and sticky, as
// /run/lock and /tmp are): the same answer for every user, so every run
// picks the same folder.
bool FitFolder(const char* folder) {
    struct stat st {};
    return stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) != 0;
}

// The name of a user, or their number.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

// "pid 123, user ann": the process holding a flock on the file fd is open
// on, as /proc/locks lists it; "" when it is not listed.
std::string Holder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "";
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 12345 fe:00:10953027 0 EOF"; waiters start with "->".
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.size() < 6 || w[0] == "->" || w[1] != "FLOCK" || w[5] != id) continue;
        const std::string pid = w[4];
        struct stat proc {};
        const std::string user =
            stat(("/proc/" + pid).c_str(), &proc) == 0 ? ", user " + UserName(proc.st_uid) : "";
        return "pid " + pid + user;
    }
    return "";
}

// Puts an empty, read-only lock file under path whole, unless one is there
// already: it is made under a name of its own and linked, so no one ever
// opens one of the wrong mode. False with errno.
bool MakeLockFile(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    const std::string temp =
        path + "." + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
    if (fd < 0) return false;
    // The mode is meant for everyone: whatever the umask took away.
    bool ok = fchmod(fd, 0444) == 0;
    int err = errno;
    close(fd);
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    unlink(temp.c_str());
    errno = err;
    return ok;
}

} // namespace

TerminalLock::~TerminalLock() {
    if (fd_ >= 0) close(fd_);
}

std::string TerminalLock::Folder(std::string& reason) {
    for (const char* folder : kLockFolders)
        if (FitFolder(folder)) return folder;
    reason = "no folder for lock files: none of /run/lock, /var/lock and /tmp is a folder of "
             "root's that every user may create files in (sticky: no one removes another's)";
    return "";
}

TerminalLock::Result TerminalLock::Take(const std::string& serialHex, std::string& message) {
    errno_ = 0;
    const std::string folder = Folder(message);
    if (folder.empty()) return Result::Failed;
    const std::string path = folder + "/velk-terminal-" + serialHex + ".lock";
    for (int tries = 0; tries < kMaxTries; ++tries) {
        // Read-only is enough for flock; no O_CREAT: a file of another user's
        // in a sticky folder is opened as it is. O_NONBLOCK: a FIFO put there
        // must not hold the run (it is refused below).
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!MakeLockFile(path)) {
                errno_ = errno;
                message = Reason(path, errno_);
                return Result::Failed;
            }
            continue;
        }
        if (fd < 0) {
            errno_ = errno;
            message = errno_ == ELOOP ? path + ": a symbolic link, not a lock file of velk"
                                      : Reason(path, errno_);
            return Result::Failed;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            message = path + ": not a regular file, not a lock file of velk";
            return Result::Failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err != EWOULDBLOCK) {
                close(fd);
                errno_ = err;
                message = Reason(path, err);
                return Result::Failed;
            }
            const std::string holder = Holder(fd);
            close(fd);
            message = "terminal " + serialHex + " is in use by another velk run" +
                      (holder.empty() ? "" : " (" + holder + ")") + "; lock file " + path;
            return Result::Busy;
        }
        // Taken: valid only while the name still leads to this very file.
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            fd_ = fd;
            return Result::Taken;
        }
        close(fd);
    }
    message = path + ": replaced while it was taken, " + std::to_string(kMaxTries) + " times";
    return Result::Failed;
}

} // namespace velk::cli
