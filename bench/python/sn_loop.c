/* velkpysnanchor: the anchor of the Python bench (sn_bench.py): ReadCardSN of
 * the terminal at address 1 through the public API on a handle session, as
 * many times as asked, timed on the calling thread after a few unmeasured
 * calls. Prints the mean time of one call in nanoseconds.
 *
 *   velkpysnanchor DEVICE CALLS
 * Exit status 0 when every call was answered with the serial number, 1 when
 * not, 2 usage. */
#include "velk100.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char** argv) {
    VelkSession* s;
    uint8_t sn[6];
    long calls, i;
    double start, ns;
    int failed = 0;
    if (argc != 3 || (calls = strtol(argv[2], NULL, 10)) < 1) {
        fputs("usage: velkpysnanchor DEVICE CALLS\n", stderr);
        return 2;
    }
    s = VelkSessionOpen(VELK_SESSION_SERIAL, NULL, NULL);
    if (s == NULL) return 1;
    if (VelkSessionStartComm(s, argv[1], "115200,n,8,0") != 1) {
        fprintf(stderr, "velkpysnanchor: %s\n", VelkLastErrorText());
        VelkSessionClose(s);
        return 1;
    }
    for (i = 0; i < 10; ++i)
        failed |= VelkSessionReadCardSN(s, 1, sn) != VELK_OK;
    start = now_ns();
    for (i = 0; i < calls; ++i)
        failed |= VelkSessionReadCardSN(s, 1, sn) != VELK_OK;
    ns = (now_ns() - start) / (double)calls;
    VelkSessionStopComm(s);
    VelkSessionClose(s);
    if (failed) return 1;
    printf("%.0f\n", ns);
    return 0;
}
