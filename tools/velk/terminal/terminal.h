// The line to the terminal for every command of a velk run: one handle
// session of the library (VelkSession*), on the serial port or the TCP
// connection the global options name. Commands call the session's exports;
// the library assembles each reply itself on the calling thread, and velk
// reads the last reply as it came (VelkSessionLastReply) for the terminal's
// status byte of a refused card command. Frames the terminal sends on its own
// are no command's reply and are let go.
//
// One Terminal serves every command of a run: a batch opens the session and
// the line once, at the first command that needs them, and closes them at the
// end.
#pragma once

#include "core/command.h"
#include "velk100.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::cli {

// The library's own reason for a call on this thread that gave code, where
// it gives one (no reply, a reply to another command): "" otherwise.
std::string LibraryReason(int code);
// That reason, or the code's meaning (exit_codes.h) without one.
std::string ResultReason(int code);

class Terminal {
  public:
    // What a command needs: the line the options name (serial or TCP:
    // commands the library carries on either), or a serial port (card, purse,
    // light and beeper commands travel only there).
    enum class Line { Needed, Serial };

    Terminal() = default;
    ~Terminal(); // closes the line and the session
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Opens the session and its port or connection, as the global options
    // name them, when they are not open yet, and applies the options' wait
    // time. Returns 0, or an exit status after telling why on standard error
    // (and in the report).
    int Open(const GlobalOptions& options, Line line, Report& report);

    // The open session, for its commands; nullptr before Open succeeded.
    VelkSession* Session() const { return session_; }

    // The last reply's bytes as they came into frame (up to size): their
    // count, or 0 when the last command took no reply (or it does not fit).
    size_t LastReply(uint8_t* frame, size_t size) const;

    // The reason for a command that failed with code: the library's for no
    // reply and a reply to another command (LibraryReason); for a card
    // command the status byte of the last reply, when it carried one from
    // the terminal at address (see terminal_status.h); else "".
    std::string ReplyReason(int code, int32_t address) const;
    // The status byte of that last reply, or -1 (no reply, or not a bare status).
    int ReplyStatus(int32_t address) const;

  private:
    int OpenSerial(const GlobalOptions& options, Report& report);
    int OpenTcp(const GlobalOptions& options, Report& report);
    void Close();

    VelkSession* session_ = nullptr;
    bool tcp_ = false;    // the session is a TCP connection's
    int32_t waitMs_ = -1; // applied to the session; -1 the library's default
};

// "127.0.0.1" for "localhost": the IPv4 address of a host name or dotted
// address (getaddrinfo). False with a reason when there is none.
bool ResolveIpv4(const std::string& host, std::string& address, std::string& error);

} // namespace velk::cli
