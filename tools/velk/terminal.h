// The host plumbing of the velk tool in one place: a host window, the
// library's default session bound to it, the line, and the reply router that
// assembles the received bytes into frames and posts each reply back to the
// session window, so the library's commands see their replies (and velk the
// terminal's status byte of a refused card command). A serial port is the
// default session's; a TCP connection is a handle session of its own, which
// hands the terminal's own frames (a real-time record) to velk while a
// command waits and goes on waiting for the command's reply. Commands that
// travel on either line call through Calls(); the serial-only ones call the
// flat exports.
//
// One Terminal serves every command of a run: a batch opens the session and
// the line once, at the first command that needs them, and closes them at the
// end.
#pragma once

#include "command.h"
#include "terminal_calls.h"
#include "velk100.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velk::host {
class ReplyRouter;
}

namespace velk::cli {

class Terminal {
  public:
    // What a command needs: no line (a session only), the line the options
    // name (serial or TCP: commands the library carries on either), or a
    // serial port (card, purse, light and beeper commands travel only there).
    enum class Line { None, Needed, Serial };

    Terminal();
    ~Terminal(); // closes the line, the session and the window
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Opens what the command needs and is not open yet: the session and,
    // with Line::Needed or Line::Serial, the port or connection the global
    // options name; applies the options' wait time. Returns 0, or an exit
    // status after telling why on standard error (and in the report).
    int Open(const GlobalOptions& options, Line line, Report& report);

    // Shows every whole frame the terminal sends (replies too) to watcher,
    // after it was routed: for fields of a reply the library does not hand
    // out. nullptr stops it (see FrameWatch).
    using FrameWatcher = void (*)(const uint8_t* frame, size_t size, void* context);
    void WatchFrames(FrameWatcher watcher, void* context) {
        watcher_ = watcher;
        watcherContext_ = context;
    }

    // The commands of the open line: its handle session for a TCP connection,
    // the default session's exports otherwise.
    TerminalCalls Calls() const { return TerminalCalls(tcp_); }

    // The terminal's own reason for a card command that failed with code:
    // the status byte of the last reply handed to the library, when it
    // carried one from the terminal at address (see terminal_status.h).
    std::string ReplyReason(int code, int32_t address) const;
    // The status byte of that last reply, or -1 (no reply, or not a bare status).
    int ReplyStatus(int32_t address) const;

  private:
    int OpenSession(const GlobalOptions& options, Report& report);
    int OpenSerial(const GlobalOptions& options, Report& report);
    int OpenTcp(const GlobalOptions& options, Report& report);
    static void VELK_CALL OnSessionFrame(VelkSession* session, const uint8_t* frame, size_t size,
                                         void* context);
    static intptr_t HostProc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                             void* context);
    void OnFrame(const uint8_t* frame, size_t size, bool posted);

    VelkWnd wnd_ = 0;
    std::unique_ptr<host::ReplyRouter> router_;
    bool session_ = false;
    bool network_ = false;
    bool serial_ = false;
    VelkSession* tcp_ = nullptr; // the TCP connection's session, once connected
    int32_t waitMs_ = -1;        // applied to the session; -1 the library's default
    FrameWatcher watcher_ = nullptr;
    void* watcherContext_ = nullptr;
    // The last reply posted to the session: a bare status reply is 10 bytes.
    uint8_t lastReply_[16] = {};
    size_t lastReplySize_ = 0;
};

// Watches frames for the life of a command (the Terminal outlives it).
class FrameWatch {
  public:
    FrameWatch(Terminal& terminal, Terminal::FrameWatcher watcher, void* context)
        : terminal_(terminal) {
        terminal_.WatchFrames(watcher, context);
    }
    ~FrameWatch() { terminal_.WatchFrames(nullptr, nullptr); }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

  private:
    Terminal& terminal_;
};

// "127.0.0.1" for "localhost": the IPv4 address of a host name or dotted
// address (getaddrinfo). False with a reason when there is none.
bool ResolveIpv4(const std::string& host, std::string& address, std::string& error);

} // namespace velk::cli
