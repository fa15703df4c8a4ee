#include "read_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velkd {

bool ReadFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // In pieces: the bound is what may be read, not what is set aside (a
    // short file costs a short read).
    std::string content;
    char piece[65536];
    for (;;) {
        in.read(piece, sizeof piece);
        const auto n = static_cast<size_t>(in.gcount());
        if (n > maxBytes - content.size()) {
            error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        content.append(piece, n);
        if (!in) break;
    }
    if (in.bad()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    text = std::move(content);
    return true;
}

} // namespace velkd
