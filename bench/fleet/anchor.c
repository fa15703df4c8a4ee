/* velkfleetanchor: the plain program velk fleet --jobs 1 records fetch is
 * measured against. It fetches every record of each TCP terminal of a list,
 * one terminal after another, with the exchanges velk fleet records fetch
 * makes over the public API: a handle session per terminal, connect, the
 * terminal's serial number, then records read and deleted 20 at a time until
 * the terminal holds none, disconnect, close.
 *
 * It also does the durable work velk must do for those records, no less and
 * no more, so that the ratio shows what the tool costs beyond it:
 *   - a terminal with no records: nothing is written or synced;
 *   - its first batch: the CSV file made (0600) with a header line, synced,
 *     and its folder synced (the file's entry durable);
 *   - every batch: a note naming the batch written over the journal file
 *     (made at the first note, its folder synced) and synced, then the lines
 *     appended to the CSV and synced, and only then the delete sent;
 *   - the terminal confirms the delete (TCP): the journal emptied and synced;
 *   - the terminal holds no more: the empty journal removed.
 * A line is a record's 28 bytes in hex, a note the batch's records in hex:
 * about the bytes velk writes. What velk does beyond this (the per-terminal
 * lock, the CSV's decoded columns, its checks) is the tool's own cost.
 *
 *   velkfleetanchor LIST WAIT_MS OUT_DIR
 * LIST: one terminal a line, "IP PORT ADDRESS"; OUT_DIR: an existing folder
 * for the files, IP-PORT-ADDRESS.csv and .journal. Prints the terminals and
 * records fetched; exit status 0 when every terminal answered every command
 * and every file was written, 1 otherwise, 2 usage. */
#include "velk100.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kRecordsPerFetch = 20, kRecordBytes = 28, kIdentityBytes = 64, kPathBytes = 4096 };
enum { kLineBytes = 2 * kRecordBytes + 1 };

static const char kHeader[] = "sequence,card_sn,card_no,time,kind,raw\n";

/* The files of one terminal: the CSV and its journal, made when first needed. */
struct Files {
    const char* folder;
    char csvPath[kPathBytes];
    char journalPath[kPathBytes];
    int csv;
    int journal;
};

static int WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

static int SyncFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int ok;
    if (fd < 0) return 0;
    ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

static int MakeFile(const char* path, const char* folder, int flags) {
    const int fd = open(path, flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!SyncFolder(folder)) {
        close(fd);
        return -1;
    }
    return fd;
}

static void Hex(const uint8_t* bytes, size_t n, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    size_t i;
    for (i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

/* The batch made durable before its delete: note, lines, each synced. */
static int WriteBatch(struct Files* f, const uint8_t* data, int32_t count) {
    char text[kRecordsPerFetch * kLineBytes];
    int32_t i;
    if (f->csv < 0) {
        f->csv = MakeFile(f->csvPath, f->folder, O_WRONLY | O_APPEND);
        if (f->csv < 0 || !WriteAll(f->csv, kHeader, sizeof kHeader - 1) || fsync(f->csv) != 0)
            return 0;
    }
    if (f->journal < 0) {
        f->journal = MakeFile(f->journalPath, f->folder, O_WRONLY);
        if (f->journal < 0) return 0;
    }
    for (i = 0; i < count; ++i) {
        Hex(data + (size_t)i * kRecordBytes, kRecordBytes, text + (size_t)i * kLineBytes);
        text[(size_t)i * kLineBytes + kLineBytes - 1] = '\n';
    }
    if (ftruncate(f->journal, 0) != 0 ||
        pwrite(f->journal, text, (size_t)count * kLineBytes, 0) !=
            (ssize_t)((size_t)count * kLineBytes) ||
        fsync(f->journal) != 0)
        return 0;
    return WriteAll(f->csv, text, (size_t)count * kLineBytes) && fsync(f->csv) == 0;
}

/* Every record of one terminal; the number fetched, or -1 when a command or a write failed. */
static long FetchOne(const char* ip, int port, int address, unsigned waitMs, const char* folder) {
    struct Files f;
    VelkSession* s = VelkSessionOpen(VELK_SESSION_TCP, NULL, NULL);
    long fetched = 0;
    if (s == NULL) return -1;
    f.folder = folder;
    f.csv = f.journal = -1;
    {
        /* A path too long for the buffers is a failed terminal, never a cut name. */
        const int n =
            snprintf(f.csvPath, sizeof f.csvPath, "%s/%s-%d-%d.csv", folder, ip, port, address);
        if (n < 0 || (size_t)n + sizeof ".journal" > sizeof f.journalPath) {
            VelkSessionClose(s);
            return -1;
        }
        memcpy(f.journalPath, f.csvPath, (size_t)n);
        memcpy(f.journalPath + n, ".journal", sizeof ".journal");
    }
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
        if (r != VELK_OK || count <= 0 || count > kRecordsPerFetch ||
            !WriteBatch(&f, data, count) || VelkSessionDeleteRecord(s, address, count) != VELK_OK ||
            ftruncate(f.journal, 0) != 0 || fsync(f.journal) != 0) {
            fetched = -1;
            break;
        }
        fetched += count;
    }
    VelkSessionDisConnectTcpTerminal(s);
    VelkSessionClose(s);
    if (f.journal >= 0) {
        close(f.journal);
        if (fetched >= 0) unlink(f.journalPath);
    }
    if (f.csv >= 0) close(f.csv);
    return fetched;
}

int main(int argc, char** argv) {
    FILE* list;
    char ip[64];
    int port = 0, address = 0;
    long terminals = 0, records = 0, failed = 0;
    unsigned waitMs;
    if (argc != 4) {
        fputs("usage: velkfleetanchor LIST WAIT_MS OUT_DIR\n", stderr);
        return 2;
    }
    waitMs = (unsigned)strtoul(argv[2], NULL, 10);
    list = fopen(argv[1], "r");
    if (list == NULL) {
        perror(argv[1]);
        return 2;
    }
    while (fscanf(list, "%63s %d %d", ip, &port, &address) == 3) {
        const long n = FetchOne(ip, port, address, waitMs, argv[3]);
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
