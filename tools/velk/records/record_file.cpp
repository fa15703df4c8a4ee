/*
 * Keeps the records CSV file on disk. Open opens or creates it, takes an exclusive non-blocking
 * flock, scans what is already there, cuts off an unfinished last line and writes the header when
 * no whole line is kept. Append and CutTo each end with an fsync, and size_ follows every byte
 * they add or cut. Failure copies errno into errno_, so Errno() still gives the reason after later
 * calls. With create false and no file, Open leaves fd_ at -1 until Make creates the file.
 */
#include "records/record_file.h"

#include "files/file_reader.h"
#include "files/private_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::cli {

namespace {

std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

// A bare file name has an empty parent, so "." is synced. Syncing the folder makes the new file's
// entry durable, not only its bytes.
bool SyncFolderOf(const std::string& path, std::string& error) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason(folder);
        return false;
    }
    const bool ok = fsync(fd) == 0;
    const int err = errno;
    if (!ok) error = Reason(folder);
    close(fd);
    errno = err; // the caller keeps the reason
    return ok;
}

std::string RecordFile::Failure(const std::string& what) {
    errno_ = errno;
    return what + ": " + std::strerror(errno_);
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) close(fd_); // also releases the lock
}

// Made is checked first, so an open file is not opened a second time and its lock is kept.
bool RecordFile::Make(std::string& error) {
    return Made() || Open(path_, true, error);
}

bool RecordFile::Open(const std::string& path, bool create, std::string& error) {
    path_ = path;
    // O_APPEND sends every write to the current end of the file.
    fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    // fd_ stays -1 and path_ is kept, so Make can create the file later.
    if (fd_ < 0 && errno == ENOENT && !create) return true; // made by Make, if ever
    if (fd_ < 0 && errno == ENOENT) {
        // O_EXCL and O_NOFOLLOW make creation fail if a file or link appeared at path meanwhile,
        // instead of opening it. created_ is true only when this creation succeeded.
        fd_ = CreatePrivateFile(path, O_RDWR | O_APPEND | O_EXCL | O_NOFOLLOW);
        created_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        error = Failure(path);
        return false;
    }
    struct stat st {};
    // A directory or device is refused before it is locked. fd_ stays open, and the destructor
    // closes it.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // With LOCK_NB a second run gets EWOULDBLOCK at once instead of waiting. The lock lasts until
    // the destructor closes fd_.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? path + ": another velk run is writing it" : Failure(path);
        return false;
    }

    RecordFileScanner scan;
    // The whole file is scanned from offset 0 to its end.
    if (!ReadChunks(fd_, 0, UINT64_MAX,
                    [&scan](const char* bytes, size_t count) { scan.Feed(bytes, count); })) {
        error = Failure(path);
        return false;
    }
    if (!scan.Finish()) {
        error = path + ": " + scan.Error() + " (not a records file of velk; it is left as it is)";
        return false;
    }
    recordsBefore_ = scan.Records();
    size_ = scan.KeepBytes(); // whole lines: all of it once an unfinished line is cut off
    if (scan.UnfinishedLine()) {
        // Those records were never deleted on the terminal: the batch is
        // fetched again and its lines written whole.
        if (ftruncate(fd_, static_cast<off_t>(scan.KeepBytes())) != 0) {
            error = Failure(path);
            return false;
        }
        droppedUnfinished_ = true;
        // The cut is made durable before any line is appended after it.
        if (!Sync(error)) return false;
    }
    // The header goes through Append, so size_ grows by its length and the header is synced before
    // the folder is.
    if (scan.KeepBytes() == 0) {
        // New, empty, or its header was cut short: the header first, and the
        // folder's entry made durable with it.
        if (!Append(kRecordCsvHeader, error)) return false;
        if (!SyncFolderOf(path, error)) {
            // SyncFolderOf keeps errno, so errno_ gets the folder's reason.
            errno_ = errno;
            return false;
        }
    }
    return true;
}

// write may take only part of the text, so the loop goes on from done. EINTR is retried, and a
// write of zero bytes is reported as ENOSPC. size_ grows chunk by chunk, so it matches what
// reached the file even when a later write fails.
bool RecordFile::Append(const std::string& text, std::string& error) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            errno_ = n < 0 ? errno : ENOSPC;
            error = path_ + ": " + std::strerror(errno_);
            return false;
        }
        done += static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return Sync(error);
}

bool RecordFile::ReadFrom(uint64_t offset, size_t max, std::string& out, std::string& error) {
    if (ReadUpTo(fd_, offset, max, out)) return true;
    error = Failure(path_);
    return false;
}

// size_ is set before the sync, so it matches the file even when the sync fails.
bool RecordFile::CutTo(uint64_t size, std::string& error) {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        error = Failure(path_);
        return false;
    }
    size_ = size;
    return Sync(error);
}

bool RecordFile::Sync(std::string& error) {
    if (fsync(fd_) == 0) return true;
    error = Failure(path_);
    return false;
}

} // namespace velk::cli
