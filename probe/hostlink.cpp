/*
 * Wraps a window of the library. The constructor creates it with Proc as callback and this as
 * context, and watches the library's message descriptor so that Pump runs whenever it becomes
 * readable. Close pumps once more and destroys the window, and a second call does nothing.
 */
#include "hostlink.h"

#include <QSocketNotifier>

HostLink::HostLink(TPublic& binding, Handler handler, QObject* parent)
    : QObject(parent), binding_(binding), handler_(std::move(handler)) {
    wnd_ = binding_.VelkCreateWindow(&HostLink::Proc, this);
    const int fd = binding_.VelkMessageFd();
    // With a negative descriptor no notifier exists, and messages are dispatched only by explicit
    // calls to Pump or by Close.
    if (fd >= 0) {
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &HostLink::Pump);
    }
}

HostLink::~HostLink() {
    Close();
}

void HostLink::Pump() {
    if (binding_.VelkPumpMessages) binding_.VelkPumpMessages();
}

void HostLink::Close() {
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (wnd_ != 0) {
        Pump();
        binding_.VelkDestroyWindow(wnd_);
        wnd_ = 0;
    }
}

// Static trampoline: it recovers the object from the context pointer, forwards the message to the
// handler and returns 0 for every message.
intptr_t HostLink::Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    auto* self = static_cast<HostLink*>(context);
    if (self->handler_) self->handler_(msg, wParam, lParam);
    return 0;
}
