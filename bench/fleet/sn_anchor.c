/* velksnanchor: the direct program `velk --port DEVICE sn` is measured
 * against, run as a whole process as velk is. It makes the exchange velk sn
 * makes, the serial number of the card on the reader of the terminal at
 * address 1, over the public API on a handle session of the calling thread
 * (open, StartComm, ReadCardSN, StopComm, close), and prints it as velk
 * does: 12 hex digits and a line end.
 *
 *   velksnanchor DEVICE
 * Exit status 0 when the terminal answered with the serial number, 1 when
 * not, 2 usage. */
#include "velk100.h"

#include <stdio.h>

int main(int argc, char** argv) {
    VelkSession* s;
    uint8_t sn[6] = {0};
    int32_t r = VELK_NOT_WRITTEN;
    if (argc != 2) {
        fputs("usage: velksnanchor DEVICE\n", stderr);
        return 2;
    }
    s = VelkSessionOpen(VELK_SESSION_SERIAL, NULL, NULL);
    if (s == NULL) return 1;
    if (VelkSessionStartComm(s, argv[1], "115200,n,8,0") == 1) {
        r = VelkSessionReadCardSN(s, 1, sn);
        VelkSessionStopComm(s);
    }
    VelkSessionClose(s);
    if (r != VELK_OK) return 1;
    printf("%02X%02X%02X%02X%02X%02X\n", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5]);
    return 0;
}
