// The library's message boxes on Win32: a system-modal box that the calling
// thread waits on, unless a handler has been set inside the process.
#include "os/os.h"
#include "os/win32/win32.h"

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
        MessageBoxA(nullptr, text ? text : "", caption ? caption : "",
                    MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

} // namespace velk::os
