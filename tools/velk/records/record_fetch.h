// Fetching a terminal's records exactly once into a CSV file (see velk
// records --help): the journal beside the file, the lock per terminal, the
// delete only after the batch is on the disk, on the terminal's handle
// session (serial or TCP).
#pragma once

#include "core/report.h"
#include "velk100.h"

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

// The commands on a handle session.
class SessionRecordLink : public RecordLink {
  public:
    explicit SessionRecordLink(VelkSession* session) : session_(session) {}
    int32_t GetTerminalSN(int32_t addr, uint8_t* identity) override;
    int32_t ComminateTest(int32_t addr, uint8_t* out8) override;
    int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) override;
    int32_t DeleteRecord(int32_t addr, int32_t count) override;

  private:
    VelkSession* session_;
};

// How a fetch runs.
struct FetchOptions {
    bool confirmed = false;    // the terminal answers its deletes (TCP)
    bool showProgress = false; // a bar on standard output
    // A terminal without records still gets its file (with the header). Off:
    // nothing is written or synced for it; a file is made with the first batch.
    bool fileWhenEmpty = true;
};

// Fetches every record of the terminal at addr into path, with the line open
// already. Fills report; returns the exit status.
int FetchRecords(RecordLink& link, int32_t addr, const FetchOptions& options,
                 const std::string& path, Report& report);

} // namespace velk::cli
