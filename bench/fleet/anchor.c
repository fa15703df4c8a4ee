/* velkfleetanchor: the plain program velk fleet --jobs 1 is measured
 * against. It fetches every record of each TCP terminal of a list, one
 * terminal after another, with the exchanges velk fleet records fetch makes
 * over the public API: a handle session per terminal, connect, the
 * terminal's serial number, then records read and deleted 20 at a time until
 * the terminal holds none, disconnect, close. Nothing is written anywhere.
 *
 *   velkfleetanchor LIST WAIT_MS
 * LIST: one terminal a line, "IP PORT ADDRESS". Prints the terminals and
 * records fetched; exit status 0 when every terminal answered every command,
 * 1 otherwise, 2 usage. */
#include "velk100.h"

#include <stdio.h>
#include <stdlib.h>

enum { kRecordsPerFetch = 20, kRecordBytes = 28, kIdentityBytes = 64 };

/* Every record of one terminal; the number fetched, or -1 when a command failed. */
static long FetchOne(const char* ip, int port, int address, unsigned waitMs) {
    VelkSession* s = VelkSessionOpen(VELK_SESSION_TCP, NULL, NULL);
    long fetched = 0;
    if (s == NULL) return -1;
    VelkSessionSetWaitTime(s, waitMs);
    if (VelkSessionConnectTcpTerminal(s, ip, port) != 1) {
        VelkSessionClose(s);
        return -1;
    }
    {
        uint8_t identity[kIdentityBytes];
        if (VelkSessionGetTerminalSN(s, address, identity) != VELK_OK) fetched = -1;
    }
    while (fetched >= 0) {
        uint8_t data[kRecordsPerFetch * kRecordBytes];
        int32_t count = kRecordsPerFetch;
        const int32_t r = VelkSessionRecvRecord(s, address, &count, data, (int32_t)sizeof data);
        if (r == VELK_RECORD_OUTCOME) break; /* none left */
        if (r != VELK_OK || count <= 0 || VelkSessionDeleteRecord(s, address, count) != VELK_OK) {
            fetched = -1;
            break;
        }
        fetched += count;
    }
    VelkSessionDisConnectTcpTerminal(s);
    VelkSessionClose(s);
    return fetched;
}

int main(int argc, char** argv) {
    FILE* list;
    char ip[64];
    int port = 0, address = 0;
    long terminals = 0, records = 0, failed = 0;
    unsigned waitMs;
    if (argc != 3) {
        fputs("usage: velkfleetanchor LIST WAIT_MS\n", stderr);
        return 2;
    }
    waitMs = (unsigned)strtoul(argv[2], NULL, 10);
    list = fopen(argv[1], "r");
    if (list == NULL) {
        perror(argv[1]);
        return 2;
    }
    while (fscanf(list, "%63s %d %d", ip, &port, &address) == 3) {
        const long n = FetchOne(ip, port, address, waitMs);
        ++terminals;
        if (n < 0)
            ++failed;
        else
            records += n;
    }
    fclose(list);
    printf("velkfleetanchor: %ld terminals, %ld records, %ld failed\n", terminals, records, failed);
    return failed == 0 ? 0 : 1;
}
