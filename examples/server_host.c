/* server_host: server mode. Terminals connect to this host, send one message
 * (a real-time record) and wait for the answer; the host prints each record
 * and answers with status 0.
 *
 *   usage: server_host TCP_PORT            answers until interrupted (Ctrl-C)
 *   build: cc server_host.c $(pkg-config --cflags --libs velk100) -o server_host
 *
 * Exit status 0 after an interrupt, 1 when the port cannot be listened on.
 */
#include <velk100.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile sig_atomic_t stop;

static void on_signal(int signal_number) {
    (void)signal_number;
    stop = 1;
}

static void on_terminal_message(const uint8_t *frame, int32_t size) {
    uint8_t records[1000], answer[1000 + 16];
    int32_t count = 0, answerSize = (int32_t)sizeof answer, i, j;
    const uint8_t ok[1] = {0x00};
    int32_t result = GetRealTimeRecord(frame, size, records, &count);
    if (result != VELK_OK || size > 1000) {
        fprintf(stderr, "not a record frame (result %d, %d bytes)\n", result, size);
        return; /* no answer: the terminal's connection ends after the wait time */
    }
    for (i = 0; i < count; i++) {
        printf("record");
        for (j = 0; j < 28; j++)
            printf(" %02X", records[i * 28 + j]);
        printf("\n");
    }
    memcpy(answer, frame, (size_t)size); /* the answer is built on the received frame */
    if (PackResponseByte(answer, &answerSize, ok, 1) == VELK_OK)
        SendRealTimeResponse(answer, answerSize);
    fflush(stdout);
}

static intptr_t on_message(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                           void *context) {
    (void)wnd, (void)context;
    if (msg == WM_HOST_DATA) {
        on_terminal_message((const uint8_t *)lParam, (int32_t)wParam);
        VelkLocalFree((void *)lParam);
    }
    return 0;
}

int main(int argc, char **argv) {
    VelkWnd host;
    int port = argc == 2 ? atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535) {
        fprintf(stderr, "usage: %s TCP_PORT\n", argv[0]);
        return 2;
    }
    host = VelkCreateWindow(on_message, NULL);
    if (!OpenVelk(host, 1)) /* 1: network mode */
        return 1;
    if (!StartServerListen(0, port)) {
        fprintf(stderr, "cannot listen on port %d: %s\n", port, VelkLastErrorText());
        CloseVelk();
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    printf("listening on port %d\n", port);
    fflush(stdout);
    while (!stop) {
        VelkWaitMessage(200); /* sleeps until a terminal's message is posted to the window */
        VelkPumpMessages();
    }
    StopServerListen();
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(host);
    return 0;
}
