/* tcp_fleet: fetches every stored record of many TCP terminals at once, one
 * thread and one handle session per terminal, deleting each batch of records
 * only after it has been written out.
 *   usage: tcp_fleet IP:PORT/ADDRESS...     e.g. tcp_fleet 192.168.1.20:5000/1 192.168.1.21:5000/1
 *   build: cc tcp_fleet.c $(pkg-config --cflags --libs velk100) -pthread -o tcp_fleet
 * Prints one line per record ("IP:PORT/ADDRESS record SEQUENCE card CARD"), then one line per
 * terminal ("IP:PORT/ADDRESS: N records fetched and deleted", or why it stopped).
 * Exit status: 0 when every terminal was emptied, 1 otherwise. */
#include <velk100.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RECORD_BYTES 28
#define RECORDS_AT_ONCE 20 /* the most RecvRecord takes in one exchange */

struct terminal {
    const char* name; /* as given: IP:PORT/ADDRESS */
    char ip[16];
    int32_t port;
    int32_t address;
    int fetched;
    int failed;
};

static pthread_mutex_t output = PTHREAD_MUTEX_INITIALIZER; /* one line at a time */

static int parse(struct terminal* t, const char* text) {
    unsigned a, b, c, d, port, address;
    char rest;
    memset(t, 0, sizeof *t);
    t->name = text;
    if (sscanf(text, "%u.%u.%u.%u:%u/%u%c", &a, &b, &c, &d, &port, &address, &rest) != 6 ||
        a > 255 || b > 255 || c > 255 || d > 255 || port < 1 || port > 65535 || address > 65535)
        return 0;
    snprintf(t->ip, sizeof t->ip, "%u.%u.%u.%u", a, b, c, d);
    t->port = (int32_t)port;
    t->address = (int32_t)address;
    return 1;
}

/* Record layout (velk100.h, Records): bytes 0-3 the sequence number, low byte
 * first; 4-7 the card. */
static void print_record(const struct terminal* t, const uint8_t* r) {
    const unsigned long sequence = (unsigned long)r[0] | (unsigned long)r[1] << 8 |
                                   (unsigned long)r[2] << 16 | (unsigned long)r[3] << 24;
    printf("%s record %lu card %02X%02X%02X%02X\n", t->name, sequence, r[4], r[5], r[6], r[7]);
}

/* One terminal, on a session of this thread's own: sessions are never shared
 * between threads. */
static void* drain(void* arg) {
    struct terminal* t = arg;
    uint8_t records[RECORDS_AT_ONCE * RECORD_BYTES];
    char why[300] = "";
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, NULL, NULL);
    if (session == NULL) {
        snprintf(why, sizeof why, "out of memory");
    } else {
        VelkSessionSetWaitTime(session, 3000);
        if (!VelkSessionConnectTcpTerminal(session, t->ip, t->port))
            snprintf(why, sizeof why, "cannot connect: %s", VelkLastErrorText());
    }
    while (why[0] == '\0') {
        int32_t count = RECORDS_AT_ONCE;
        int32_t result =
            VelkSessionRecvRecord(session, t->address, &count, records, (int32_t)sizeof records);
        if (result == VELK_RECORD_OUTCOME) break; /* none left */
        if (result != VELK_OK) {
            snprintf(why, sizeof why, "RecvRecord: result %d: %s", (int)result,
                     VelkLastErrorText());
            break;
        }
        /* Store first (here: print), then delete exactly what was delivered. */
        pthread_mutex_lock(&output);
        for (int32_t i = 0; i < count; ++i)
            print_record(t, records + i * RECORD_BYTES);
        fflush(stdout);
        pthread_mutex_unlock(&output);
        result = VelkSessionDeleteRecord(session, t->address, count);
        if (result != VELK_OK) {
            /* Kept or unknown: the next run fetches them again (the sequence tells). */
            snprintf(why, sizeof why, "DeleteRecord: result %d", (int)result);
            break;
        }
        t->fetched += count;
    }
    t->failed = why[0] != '\0';
    pthread_mutex_lock(&output);
    if (t->failed)
        printf("%s: stopped after %d records: %s\n", t->name, t->fetched, why);
    else
        printf("%s: %d records fetched and deleted\n", t->name, t->fetched);
    fflush(stdout);
    pthread_mutex_unlock(&output);
    if (session != NULL) {
        VelkSessionDisConnectTcpTerminal(session);
        VelkSessionClose(session);
    }
    return NULL;
}

int main(int argc, char** argv) {
    int n = argc - 1, failed = 0;
    struct terminal* terminals;
    pthread_t* threads;
    if (n < 1) return fprintf(stderr, "usage: %s IP:PORT/ADDRESS...\n", argv[0]), 2;
    terminals = calloc((size_t)n, sizeof *terminals);
    threads = calloc((size_t)n, sizeof *threads);
    if (terminals == NULL || threads == NULL) return fprintf(stderr, "out of memory\n"), 1;
    for (int i = 0; i < n; ++i)
        if (!parse(&terminals[i], argv[i + 1]))
            return fprintf(stderr, "not IP:PORT/ADDRESS: word %d\n", i + 1), 2;
    for (int i = 0; i < n; ++i)
        if (pthread_create(&threads[i], NULL, drain, &terminals[i]) != 0) {
            fprintf(stderr, "cannot start a thread\n");
            n = i;
            failed = 1;
            break;
        }
    for (int i = 0; i < n; ++i) {
        pthread_join(threads[i], NULL);
        failed |= terminals[i].failed;
    }
    free(threads);
    free(terminals);
    return failed;
}
