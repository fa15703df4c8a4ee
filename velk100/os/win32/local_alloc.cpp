// Message blocks are the system's local memory blocks, so a host frees what
// the library posts to it with LocalFree, and the library frees with
// LocalFree what a host posts (WM_SESSION_FRAME).
#include "os/os.h"
#include "os/win32/win32.h"

namespace velk::os {

void* LocalAlloc(size_t bytes) {
    return ::LocalAlloc(LPTR, bytes); // fixed and zero-filled
}

void LocalFree(void* block) {
    if (block) ::LocalFree(block);
}

size_t LocalSize(const void* block) {
    return block ? ::LocalSize(const_cast<void*>(block)) : 0;
}

} // namespace velk::os
