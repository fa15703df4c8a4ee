/*
 * Keeps one fixed text per thread and builds it by appending the subject, ": " and the reason,
 * each part cut to the room left, so the text never passes 255 bytes plus its closing zero.
 */
#include "os/last_error.h"

#include "velk100.h"

#include <cstring>

namespace velk::os {

namespace {

constexpr size_t kMaxText = 255;

struct LastError {
    char text[kMaxText + 1] = {};
};

thread_local LastError t_lastError;

size_t Append(char* out, size_t used, std::string_view part) {
    // used never exceeds kMaxText, so text[used] below is always inside the array; with a 254-byte
    // subject, ": " gets one byte and the reason none.
    const size_t take = part.size() < kMaxText - used ? part.size() : kMaxText - used;
    std::memcpy(out + used, part.data(), take);
    return used + take;
}

} // namespace

void SetLastErrorText(std::string_view subject, std::string_view reason) {
    LastError& e = t_lastError;
    size_t used = 0;
    if (!subject.empty()) {
        used = Append(e.text, used, subject);
        used = Append(e.text, used, ": ");
    }
    used = Append(e.text, used, reason);
    e.text[used] = '\0';
}

const char* LastErrorText() {
    return t_lastError.text;
}

} // namespace velk::os
