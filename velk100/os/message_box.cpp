// The library's message boxes: handed to the host's handler, or shown the
// platform's way when the host installed none (message_box_fallback.h).
#include "os/message_box_fallback.h"
#include "os/os.h"

#include <mutex>

namespace velk::os {

namespace {
std::mutex g_mu;
MessageBoxHandler g_handler = nullptr;
void* g_context = nullptr;
} // namespace

void SetMessageBoxHandler(MessageBoxHandler handler, void* context) {
    std::lock_guard lock(g_mu);
    g_handler = handler;
    g_context = context;
}

void MessageBox(const char* text, const char* caption) {
    MessageBoxHandler handler;
    void* context;
    {
        std::lock_guard lock(g_mu);
        handler = g_handler;
        context = g_context;
    }
    if (handler)
        handler(text ? text : "", caption ? caption : "", context);
    else
        ShowMessageBoxWithoutHandler(text ? text : "", caption ? caption : "");
}

} // namespace velk::os
