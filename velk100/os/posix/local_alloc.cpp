// Zero-filled blocks that carry message payloads between threads and to the
// host. Each block remembers its size so a consumer can bound what it reads.
#include "os/os.h"

#include <cstdlib>
#include <cstring>

namespace velk::os {

namespace {
struct alignas(16) Header {
    size_t size;
    size_t magic;
};
constexpr size_t kMagic = 0x56454c4b424c4bULL;
} // namespace

void* LocalAlloc(size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
    auto* h = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (!h) return nullptr;
    h->size = bytes;
    h->magic = kMagic;
    return h + 1;
}

void LocalFree(void* block) {
    if (!block) return;
    auto* h = static_cast<Header*>(block) - 1;
    h->magic = 0;
    std::free(h);
}

size_t LocalSize(const void* block) {
    if (!block) return 0;
    auto* h = static_cast<const Header*>(block) - 1;
    return h->magic == kMagic ? h->size : 0;
}

} // namespace velk::os
