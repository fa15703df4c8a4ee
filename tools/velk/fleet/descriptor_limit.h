// The open file descriptors velk may have: the soft limit raised to the hard
// one at start (as servers do), and how many fleet workers fit under it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::cli {

// Descriptors a fleet worker holds at most while it fetches records, as
// measured: its connection or port, the records file, the journal, the lock
// file, and the folder opened for a moment to sync a new file's entry.
constexpr size_t kDescriptorsPerWorker = 5;
// Kept free beyond the workers' share, for what the run itself opens
// (the terminals file, the library's own, standard streams of children).
constexpr size_t kSpareDescriptors = 16;

// Raises the soft limit of open descriptors to the hard limit; returns the
// soft limit in force afterwards (SIZE_MAX: no limit).
size_t RaiseDescriptorLimit();

// The soft limit in force (SIZE_MAX: no limit).
size_t DescriptorLimit();

// The descriptors this process has open now (0 when /proc cannot tell).
size_t OpenDescriptors();

// The most workers that fit when limit descriptors are allowed and open are
// in use already: at least 1, at most jobs. Pure.
size_t JobsWithin(size_t jobs, size_t limit, size_t open);

} // namespace velk::cli
