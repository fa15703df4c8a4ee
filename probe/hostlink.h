// The console's host window in the library's window layer. Messages that the
// library posts to it are dispatched from Qt's event loop as soon as they are
// queued: the library's message descriptor drives a QSocketNotifier, and each
// time it fires the pending messages are pumped.
#pragma once

#include "uPublic.h"

#include <QObject>
#include <functional>

class QSocketNotifier;

class HostLink : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

    // Creates the window on the calling thread through the bound library.
    HostLink(TPublic& binding, Handler handler, QObject* parent = nullptr);
    ~HostLink() override; // same as Close()

    VelkWnd Handle() const { return wnd_; }
    bool IsOpen() const { return wnd_ != 0; }

    // Dispatches every message already pending for this thread.
    void Pump();
    // Dispatches what is still queued (so every block is released), then
    // destroys the window and stops watching the descriptor.
    void Close();

  private:
    static intptr_t Proc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         void* context);

    TPublic& binding_;
    Handler handler_;
    VelkWnd wnd_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};
