// Without a handler a message box on Win32 is a system-modal box that the
// calling thread waits on.
#include "os/message_box_fallback.h"
#include "os/win32/win32.h"

namespace velk::os {

void ShowMessageBoxWithoutHandler(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

} // namespace velk::os
