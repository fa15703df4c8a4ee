/*
 * Creates files with mode 0600 and takes O_RDWR from the caller's flags when given, otherwise
 * O_WRONLY.
 */
#include "files/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velk::cli {

int CreatePrivateFile(const std::string& path, int extraFlags) {
    const int access = (extraFlags & O_RDWR) != 0 ? O_RDWR : O_WRONLY;
    const int flags = (extraFlags & ~O_ACCMODE) | access | O_CREAT | O_CLOEXEC;
    return open(path.c_str(), flags, S_IRUSR | S_IWUSR);
}

} // namespace velk::cli
