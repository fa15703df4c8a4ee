/*
 * Counts each malloc, calloc and realloc call by replacing them with versions that bump one of two
 * relaxed atomic counters and then forward to glibc's __libc_ entry points. A thread-local flag,
 * set by MarkHostThread, picks which counter. Sanitizer builds define the switch as 0 and get no
 * replacements.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNT_ALLOCS 0
#else
#define BENCH_COUNT_ALLOCS 1
#endif

namespace bench {
namespace {
std::atomic<uint64_t> g_host{0};
std::atomic<uint64_t> g_other{0};
thread_local bool t_host = false;

inline void Count() {
    if (t_host) {
        g_host.fetch_add(1, std::memory_order_relaxed);
    } else {
        g_other.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

bool AllocCountingAvailable() {
    return BENCH_COUNT_ALLOCS != 0;
}
void MarkHostThread() {
    t_host = true;
}
AllocCounts AllocationsSoFar() {
    return {g_host.load(), g_other.load()};
}

} // namespace bench

#if BENCH_COUNT_ALLOCS
// glibc's own entry points; the replacements below count and forward.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    bench::Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    bench::Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    bench::Count();
    return __libc_realloc(p, n);
}
// Frees are forwarded without being counted, so the figures count acquisitions, not live blocks.
void free(void* p) {
    __libc_free(p);
}
}
#endif
