// Files that hold card numbers (or anything else others must not read) are
// created readable and writable by their owner only (mode 0600), whatever the
// umask; the mode is set when the file is made, so it is never readable by
// others even for a moment.
#pragma once

#include <string>

namespace velk::cli {

// Opens path for writing, creating it with mode 0600 when it does not exist:
// open(2) flags O_WRONLY | O_CREAT | O_CLOEXEC plus extraFlags (O_EXCL,
// O_APPEND, O_TRUNC, O_RDWR in place of O_WRONLY...). Returns the descriptor,
// or -1 with errno set.
int CreatePrivateFile(const std::string& path, int extraFlags);

} // namespace velk::cli
