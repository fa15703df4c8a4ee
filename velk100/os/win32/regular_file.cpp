/*
 * Reads a regular file into text, up to limit bytes, with FileRead telling which step failed;
 * error holds errno for an open or read failure and 0 otherwise.
 */
#include "os/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace velk::os {

FileRead ReadRegularFile(const std::string& path, size_t limit, std::string& text, int& error) {
    text.clear();
    error = 0;
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        error = errno;
        return FileRead::CannotOpen;
    }
    // Devices (NUL, CON, COM1) and pipes are no settings file.
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return FileRead::NotRegular;
    }
    // Sized to the limit up front and filled in slices of at most 64 KiB; bytes past the limit are
    // never read, and the final resize trims text to what came.
    text.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const size_t chunk = limit - got < 0x10000 ? limit - got : 0x10000;
        const int n = ::_read(fd, text.data() + got, static_cast<unsigned>(chunk));
        if (n < 0) {
            error = errno;
            ::_close(fd);
            text.clear();
            return FileRead::ReadError;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::_close(fd);
    text.resize(got);
    return FileRead::Ok;
}

} // namespace velk::os
