// The journal file beside a records file (FILE.journal): read once at the
// start, then each note replaced in place and synced, and emptied (synced)
// once nothing is pending. Created 0600, as it holds card numbers, with its
// folder's entry synced. The note's text is record_journal.h. Not locked of
// its own: the records file's lock covers it.
#pragma once

#include <string>

namespace velk::cli {

class JournalFile {
  public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens the journal at path, when there is one, and reads its text ("" when
    // there is none). False with the reason in error.
    bool Open(const std::string& path, std::string& text, std::string& error);
    // Replaces the text with this one and syncs it (creating the file first).
    bool Write(const std::string& text, std::string& error);
    // Empties the journal and syncs it: nothing pending.
    bool Clear(std::string& error);
    // Removes an empty journal at the end of a run (nothing is lost if this
    // does not reach the disk: an empty journal says the same).
    void RemoveIfEmpty();

    const std::string& Path() const { return path_; }
    // The errno of the last failure.
    int Errno() const { return errno_; }

  private:
    std::string Reason(const std::string& what); // keeps errno

    int fd_ = -1;
    std::string path_;
    bool empty_ = true;
    int errno_ = 0;
};

} // namespace velk::cli
