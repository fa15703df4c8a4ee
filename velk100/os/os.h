// The library's operating-system layer: windows with per-thread message
// queues, window timers, thread messages, events, threads, message blocks and
// message boxes. It knows nothing of terminals or frames. Everything above it
// speaks only this interface. Its backends: linux/ (epoll, termios, sysfs and
// the Linux window and thread code), posix/ (what any POSIX system does the
// same way: files, serial paths, the message box on stderr) and win32/; the
// files beside this header hold what every backend shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velk::os {

using Wnd = uintptr_t; // 0 = no window
using WndProc = intptr_t (*)(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                             void* context);
using ThreadId = uint32_t; // 0 = no thread

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmTimer = 0x0113;

struct Msg {
    Wnd wnd = 0; // 0 for a thread message
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// ---- Windows ----
// A window belongs to the thread that creates it; messages posted to it are
// queued on that thread and dispatched there by its pump.
Wnd CreateWindow(WndProc proc, void* context, Wnd parent, const char* className);
bool DestroyWindow(Wnd wnd); // also kills its timers; its queued messages are dropped
bool IsWindow(Wnd wnd);
Wnd GetParent(Wnd wnd);
Wnd FindChildWindow(Wnd parent, const char* className);
bool PostMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
intptr_t DispatchMessage(const Msg& m); // calls the window's procedure; 0 when it is gone

// ---- The calling thread's queue ----
ThreadId CurrentThreadId(); // creates the calling thread's queue on first use
bool PostThreadMessage(ThreadId thread, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Removes the next message of the calling thread: posted messages in posting
// order first, then one due timer as kWmTimer (wParam = timer id).
bool PeekMessage(Msg& out);
// Removes the next posted message for one window of the calling thread (no timers).
bool PeekWindowMessage(Wnd wnd, Msg& out);
// Unregisters the calling thread's queue (later posts to it fail) and returns
// what was still queued, so the caller can release the blocks it carried.
std::vector<Msg> CloseThreadQueue();
int PumpMessages();              // dispatches every pending message; returns how many
bool WaitMessage(int timeoutMs); // true when a message is pending; -1 waits without limit
int MessageFd();                 // readable while the calling thread has a message pending

// ---- Window timers ----
bool SetTimer(Wnd wnd, uintptr_t id,
              uint32_t ms); // repeating until killed; replaces a timer of the same id
bool KillTimer(Wnd wnd, uintptr_t id);

// ---- Events (manual reset) ----
class Event {
  public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    void Reset();
    bool IsSet() const;
    bool Wait(int timeoutMs) const; // true when set
#ifdef _WIN32
    bool valid() const {
        return handle_ != nullptr;
    }
    void* handle() const {
        return handle_;
    } // the event object's HANDLE

  private:
    void* handle_;
#else
    bool valid() const {
        return fd_ >= 0;
    }
    int fd() const {
        return fd_;
    } // polls readable while set

  private:
    int fd_;
#endif
};

enum class WaitResult { Event, Message, Timeout, Failed };
// Waits for the event or for a message in the calling thread's queue.
WaitResult WaitEventOrMessage(const Event& ev, int timeoutMs);

// ---- Threads ----
enum class Priority { Normal, AboveNormal, Highest };

class Thread {
  public:
    Thread() = default;
    ~Thread(); // joins a thread still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Starts fn on a new thread whose message queue exists before Start returns.
    bool Start(std::function<void()> fn, Priority priority);
    bool Running() const { return started_; }
    ThreadId Id() const { return id_; }
    // Waits up to timeoutMs for the thread to end; true when it has ended.
    bool Join(int timeoutMs);

  private:
    struct State;
    std::shared_ptr<State> state_;
    bool started_ = false;
    ThreadId id_ = 0;
};

void Sleep(int ms);

// ---- Message blocks ----
void* LocalAlloc(size_t bytes); // zero-filled
void LocalFree(void* block);
size_t LocalSize(const void* block); // the size asked for, 0 for null

// ---- Messages that carry blocks ----
// Declares that messages with this number carry a LocalAlloc block in lParam.
// When a window is destroyed, or a thread's queue goes with its thread, while
// such messages are still queued for it, their blocks are freed.
void RegisterBlockMessage(uint32_t msg);
bool IsBlockMessage(uint32_t msg);

// ---- Message boxes ----
using MessageBoxHandler = void (*)(const char* text, const char* caption, void* context);
void SetMessageBoxHandler(MessageBoxHandler handler, void* context);
void MessageBox(const char* text, const char* caption);

} // namespace velk::os
