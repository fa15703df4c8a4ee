// What a backend does with a message box when the host set no handler.
#pragma once

namespace velk::os {

void ShowMessageBoxWithoutHandler(const char* text, const char* caption);

} // namespace velk::os
