// The serial host plumbing of the velk tool in one place: a host window, the
// library session bound to it, the line (a serial port or a TCP connection),
// and the reply router that assembles the received bytes into frames and
// posts each reply back to the session window, so the library's commands see
// their replies. Commands call the library's exports while a Terminal is open.
#pragma once

#include "command.h"
#include "velk100.h"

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

    // Opens the session and, with Line::Needed, the port or connection the
    // global options name. Returns 0, or an exit status after telling why on
    // standard error (and in the report).
    int Open(const GlobalOptions& options, Line line, Report& report);

    // Shows every whole frame the terminal sends (replies too) to watcher,
    // after it was routed: for fields of a reply the library does not hand
    // out. Call before Open.
    using FrameWatcher = void (*)(const uint8_t* frame, size_t size, void* context);
    void WatchFrames(FrameWatcher watcher, void* context) {
        watcher_ = watcher;
        watcherContext_ = context;
    }

  private:
    int OpenSerial(const GlobalOptions& options, Report& report);
    int OpenTcp(const GlobalOptions& options, Report& report);
    static intptr_t HostProc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                             void* context);

    VelkWnd wnd_ = 0;
    std::unique_ptr<host::ReplyRouter> router_;
    bool session_ = false;
    bool serial_ = false;
    bool tcp_ = false;
    FrameWatcher watcher_ = nullptr;
    void* watcherContext_ = nullptr;
};

} // namespace velk::cli
