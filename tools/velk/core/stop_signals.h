// SIGINT and SIGTERM as a request to stop, for the commands that run until
// told (watch, serve): while a StopSignals lives, either signal makes a byte
// readable on Fd() (the self-pipe trick: the handler only writes that byte),
// so a poll() loop sees it beside its other descriptors. A request left from
// an earlier holder is dropped when a new one starts. Ending the holder puts
// both signals back to their default (a later command of a batch ends on
// Ctrl-C as before).
#pragma once

namespace velk::cli {

class StopSignals {
  public:
    StopSignals() = default;
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Installs the handlers. False (errno set) when the pipe could not be made.
    bool Install();
    // Readable once a stop signal came.
    int Fd() const;

  private:
    bool installed_ = false;
};

} // namespace velk::cli
