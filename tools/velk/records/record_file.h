// The records file on disk: opened to continue (or created with its header),
// each batch of lines appended and made durable (written and synced) before
// the caller tells the terminal to drop those records. The file's layout and
// the reading of an existing file are record_csv.h.
#pragma once

#include "records/record_csv.h"

#include <cstdint>
#include <string>

namespace velk::cli {

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates the file (0600: it holds card numbers) with its header (the file
    // and its folder synced), or
    // opens an existing records file to continue it: an unfinished last line
    // (a write cut short) is cut off; any other content than a records file
    // is refused and left as it is. The file stays locked against a second
    // run until closed. False with the reason in error.
    // With create false a file that is not there is left unmade (Made() is
    // false, nothing is written) until Make.
    bool Open(const std::string& path, bool create, std::string& error);
    // Makes the file Open left unmade, as Open with create does; true at once
    // when it is open already. False with the reason in error.
    bool Make(std::string& error);
    bool Made() const { return fd_ >= 0; }
    // Appends text and syncs it to the disk. False with the reason in error.
    bool Append(const std::string& text, std::string& error);

    // The file's size now (what Append adds included).
    uint64_t Size() const { return size_; }
    // The bytes from offset up to the end (at most max of them). False with the reason.
    bool ReadFrom(uint64_t offset, size_t max, std::string& out, std::string& error);
    // Cuts the file back to size bytes and syncs it. False with the reason.
    bool CutTo(uint64_t size, std::string& error);

    // The errno of the last failure.
    int Errno() const { return errno_; }
    bool Created() const { return created_; }
    bool DroppedUnfinishedLine() const { return droppedUnfinished_; }
    uint64_t RecordsBefore() const { return recordsBefore_; }

  private:
    bool Sync(std::string& error);
    std::string Failure(const std::string& what); // keeps errno in errno_

    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    bool droppedUnfinished_ = false;
    uint64_t recordsBefore_ = 0;
    uint64_t size_ = 0;
    int errno_ = 0;
};

// Makes the folder's entry of a new file (path) durable. False with the reason
// (errno kept).
bool SyncFolderOf(const std::string& path, std::string& error);

} // namespace velk::cli
