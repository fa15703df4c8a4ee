#include "records/journal_file.h"

#include "files/file_reader.h"
#include "files/private_file.h"
#include "records/record_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::cli {

namespace {

// A journal is a few kilobytes; anything much larger is not one.
constexpr size_t kMaxJournal = 16384;

} // namespace

std::string JournalFile::Reason(const std::string& what) {
    errno_ = errno;
    return what + ": " + std::strerror(errno_);
}

JournalFile::~JournalFile() {
    if (fd_ >= 0) close(fd_);
}

bool JournalFile::Open(const std::string& path, std::string& text, std::string& error) {
    path_ = path;
    text.clear();
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0 && errno == ENOENT) return true; // created by the first note
    if (fd_ < 0) {
        error = Reason(path);
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // One byte past the bound tells a file that is too large.
    if (!ReadUpTo(fd_, 0, kMaxJournal + 1, text)) {
        error = Reason(path);
        return false;
    }
    if (text.size() > kMaxJournal) {
        error = path + ": too large for a journal of velk records fetch";
        return false;
    }
    empty_ = text.empty();
    return true;
}

bool JournalFile::Write(const std::string& text, std::string& error) {
    if (fd_ < 0) {
        fd_ = CreatePrivateFile(path_, O_RDWR | O_EXCL | O_NOFOLLOW);
        if (fd_ < 0) {
            error = Reason(path_);
            return false;
        }
        if (!SyncFolderOf(path_, error)) {
            errno_ = errno; // no descriptor left for the folder, say: told as it is
            return false;
        }
    }
    // In place: a note cut short here has no end line and is read as torn,
    // which is harmless (its batch is not written before the note is synced).
    if (ftruncate(fd_, 0) != 0) {
        error = Reason(path_);
        return false;
    }
    empty_ = false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) {
            error = Reason(path_);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd_) != 0) {
        error = Reason(path_);
        return false;
    }
    return true;
}

bool JournalFile::Clear(std::string& error) {
    if (fd_ < 0 || empty_) return true;
    if (ftruncate(fd_, 0) != 0 || fsync(fd_) != 0) {
        error = Reason(path_);
        return false;
    }
    empty_ = true;
    return true;
}

void JournalFile::RemoveIfEmpty() {
    if (fd_ >= 0 && empty_) unlink(path_.c_str());
}

} // namespace velk::cli
