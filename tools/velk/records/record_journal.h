// The note `velk records fetch` keeps beside its records file so that every
// record reaches the file exactly once, whatever the terminal or the run does
// (pure: the note's text, without any I/O).
//
// Before a batch's lines are appended, the note names the terminal (its
// serial number from the identity block, and its address), where the lines
// go in the file (its size before and after them) and the records
// themselves; the terminal is told to delete the batch only once the lines
// are synced, and the note is cleared once the delete is known to have
// reached it. A note that is still there on the next run means: these
// records are in the file, and their delete may not have reached the
// terminal. Only a terminal whose first records are exactly these is
// spared a second copy.
//
// The text, one item a line, each line ended by '\n':
//
//   velk records journal 1
//   terminal <serial number: 16 hex digits> address <0-65535>
//   file <size before the batch> <size after it>
//   records <count, 1-20>
//   <record: 56 hex digits>          (count lines)
//   end <FNV-1a 32 of everything above: 8 hex digits>
#pragma once

#include "records/record_csv.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

struct JournalNote {
    std::string terminal; // the serial number of the identity block, in hex
    int32_t address = 0;
    uint64_t fileBefore = 0; // the records file's size before the batch's lines
    uint64_t fileAfter = 0;  // ... and after them
    std::vector<RecordBytes> records;

    bool operator==(const JournalNote&) const = default;
};

std::string FormatJournalNote(const JournalNote& note);

enum class JournalText {
    Empty, // no note: nothing pending
    Torn,  // a note cut short while it was written (its batch was not written yet)
    Note,  // a whole note
    Bad,   // anything else: not a note of velk
};

// Reads a journal's text; the note is set only for JournalText::Note.
JournalText ParseJournalNote(std::string_view text, JournalNote& note);

// The lines the note's records take in the records file.
std::string NoteLines(const JournalNote& note);

} // namespace velk::cli
