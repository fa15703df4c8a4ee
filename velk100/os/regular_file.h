// Reading a small regular file without ever blocking: a FIFO, a device or a
// directory is refused at once instead of being opened for reading.
#pragma once

#include <cstddef>
#include <string>

namespace velk::os {

enum class FileRead {
    Ok,         // text holds the file's first bytes (at most limit)
    CannotOpen, // error holds the system's error number
    NotRegular, // a directory, FIFO, device or socket
    ReadError,  // error holds the system's error number
};

// Reads at most `limit` bytes of the regular file at `path` into `text`.
FileRead ReadRegularFile(const std::string& path, size_t limit, std::string& text, int& error);

} // namespace velk::os
