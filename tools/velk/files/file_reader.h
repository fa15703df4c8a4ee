// Reading an open file's bytes, for the files velk keeps (the records file,
// its journal): from an offset up to the end or a bound, in chunks, an
// interrupted read taken up again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velk::cli {

// Hands take the bytes of fd from offset up to its end, or until max bytes
// were handed over, chunk by chunk (64 KiB at most each). False with errno
// set when a read failed (the bytes before it were handed over).
bool ReadChunks(int fd, uint64_t offset, uint64_t max,
                const std::function<void(const char*, size_t)>& take);

// The bytes of fd from offset up to its end, at most max of them, into out.
// False with errno set when a read failed.
bool ReadUpTo(int fd, uint64_t offset, size_t max, std::string& out);

} // namespace velk::cli
