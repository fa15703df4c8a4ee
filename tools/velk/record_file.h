// The records file on disk: opened to continue (or created with its header),
// each batch of lines appended and made durable (written and synced) before
// the caller tells the terminal to drop those records. The file's layout and
// the reading of an existing file are record_csv.h.
#pragma once

#include "record_csv.h"

#include <cstdint>
#include <deque>
#include <string>

namespace velk::cli {

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates the file with its header (the file and its folder synced), or
    // opens an existing records file to continue it: an unfinished last line
    // (a write cut short) is cut off; any other content than a records file
    // is refused and left as it is. The file stays locked against a second
    // run until closed. False with the reason in error.
    bool Open(const std::string& path, std::string& error);
    // Appends text and syncs it to the disk. False with the reason in error.
    bool Append(const std::string& text, std::string& error);

    bool Created() const { return created_; }
    bool DroppedUnfinishedLine() const { return droppedUnfinished_; }
    uint64_t RecordsBefore() const { return recordsBefore_; }
    // The file's last records (at most kRecordsPerFetch), kept up to date by Remember.
    const std::deque<RecordBytes>& Tail() const { return tail_; }
    void Remember(const RecordBytes& record);

  private:
    bool Sync(std::string& error);

    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    bool droppedUnfinished_ = false;
    uint64_t recordsBefore_ = 0;
    std::deque<RecordBytes> tail_;
};

} // namespace velk::cli
