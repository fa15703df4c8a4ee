// Small helpers every part of the demo uses: bytes as hex text, and pumping
// the host window's messages for a while.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Bytes as "A5 A5 01 ..."; past max bytes the text ends with " ...".
std::string Hex(const uint8_t* p, size_t n, size_t max = std::numeric_limits<size_t>::max());
inline std::string Hex(const std::vector<uint8_t>& b) {
    return Hex(b.data(), b.size());
}

// Dispatches the calling thread's messages for ms milliseconds.
void Pump(int ms);
