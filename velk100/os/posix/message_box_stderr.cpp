// Without a handler a message box's text goes to standard error: nothing blocks.
#include "os/message_box_fallback.h"

#include <cstdio>

namespace velk::os {

void ShowMessageBoxWithoutHandler(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

} // namespace velk::os
