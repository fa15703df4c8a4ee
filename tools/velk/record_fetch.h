// Fetching a terminal's records exactly once into a CSV file (see velk
// records --help): the journal beside the file, the lock per terminal, the
// delete only after the batch is on the disk. Whatever carries the commands:
// the default session's flat exports or a handle session.
#pragma once

#include "report.h"

#include <cstdint>
#include <string>

namespace velk::cli {

// The commands a fetch sends, on one session.
class RecordLink {
  public:
    virtual ~RecordLink() = default;
    virtual int32_t GetTerminalSN(int32_t addr, uint8_t* identity) = 0;
    virtual int32_t ComminateTest(int32_t addr, uint8_t* out8) = 0;
    virtual int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) = 0;
    virtual int32_t DeleteRecord(int32_t addr, int32_t count) = 0;
};

// Fetches every record of the terminal at addr into path, with the line open
// already. confirmed: the terminal answers its deletes (TCP). showProgress:
// a bar on standard output. Fills report; returns the exit status.
int FetchRecords(RecordLink& link, int32_t addr, bool confirmed, bool showProgress,
                 const std::string& path, Report& report);

} // namespace velk::cli
