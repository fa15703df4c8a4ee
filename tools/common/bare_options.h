// Command-line handling of a program that takes no options: --help (or -h)
// prints its usage on standard output and exits 0; anything else is an error
// with the usage on standard error (exit 2).
#pragma once

#include <cstdio>
#include <cstring>

namespace velk::tools {

// Returns -1 when the program should run, else the exit status to return.
inline int CheckBareOptions(int argc, char** argv, const char* usage) {
    if (argc < 2) return -1;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[1]);
    std::fputs(usage, stderr);
    return 2;
}

} // namespace velk::tools
