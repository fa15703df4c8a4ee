/* serial_sn_host_frames: serial_sn.c for a host that hands replies back itself.
 *
 *   usage: serial_sn_host_frames PORT [ADDRESS]
 *   build: cc serial_sn_host_frames.c $(pkg-config --cflags --libs velk100) -o sn_frames
 *
 * With reply assembly off (the default) the library hands every chunk of
 * bytes it receives to the host window as WM_HOST_DATA, and a command ends
 * with its reply only when the host posts the whole reply frame back to the
 * session window as WM_SESSION_FRAME:
 * on_bytes below cuts the byte stream into frames (A5 A5, address, length,
 * command, payload, checksum: length + 6 bytes) and does that. A host that
 * does not post replies back gets 3 on every command, and VelkLastErrorText
 * says "no reply posted: ...". Exit status: the command's result code (0
 * success), 1 when the port could not be opened.
 */
#include <velk100.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static VelkWnd host;
static uint8_t pending[3000]; /* the largest frame the library keeps */
static size_t used;

static void drop(size_t n) {
    memmove(pending, pending + n, used - n);
    used -= n;
}

static void on_bytes(const uint8_t *bytes, size_t count) {
    while (count > 0) {
        size_t take = count < sizeof pending - used ? count : sizeof pending - used;
        memcpy(pending + used, bytes, take);
        used += take, bytes += take, count -= take;
        for (;;) {
            size_t start = 0, size;
            while (start + 1 < used && !(pending[start] == 0xA5 && pending[start + 1] == 0xA5))
                start++;
            drop(start); /* noise before a frame */
            if (used < 6) break;
            size = (size_t)(pending[4] | pending[5] << 8) + 6;
            if (size < 9 || size > sizeof pending) { /* not a frame start after all */
                drop(1);
                continue;
            }
            if (used < size) break;
            /* Frames the terminal sends on its own (0x03 real-time records) are not replies. */
            if (pending[6] != 0x03) {
                uint8_t *block = VelkLocalAlloc(size + 1);
                VelkWnd session = VelkFindChildWindow(host, VELK_SESSION_CLASS);
                if (block) memcpy(block, pending, size);
                if (block && !VelkPostMessage(session, WM_SESSION_FRAME, size, (intptr_t)block))
                    VelkLocalFree(block);
            }
            drop(size);
        }
        if (used == sizeof pending) used = 0; /* cannot happen with sound frames */
    }
}

static intptr_t on_message(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                           void *context) {
    (void)wnd, (void)context;
    if (msg == WM_HOST_DATA) {
        on_bytes((const uint8_t *)lParam, wParam);
        VelkLocalFree((void *)lParam); /* every WM_HOST_DATA block is the host's to free */
    }
    return 0;
}

int main(int argc, char **argv) {
    uint8_t sn[6];
    int32_t result;
    int address = argc > 2 ? atoi(argv[2]) : 1;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PORT [ADDRESS]\n", argv[0]);
        return 2;
    }
    host = VelkCreateWindow(on_message, NULL);
    if (!OpenVelk(host, 0)) /* 0: serial mode */
        return 1;
    SetReadIntervalTime(10); /* hand received bytes on after 10 ms of quiet */
    if (!StartComm(argv[1], "115200,n,8,0")) {
        fprintf(stderr, "cannot open %s: %s\n", argv[1], VelkLastErrorText());
        CloseVelk();
        return 1;
    }
    /* The command pumps this thread's messages while it waits, so on_message runs. */
    result = ReadCardSN(address, sn);
    if (result == VELK_OK)
        printf("%02X%02X%02X%02X%02X%02X\n", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5]);
    else if (result == VELK_NO_REPLY)
        fprintf(stderr, "ReadCardSN: %s\n", VelkLastErrorText());
    else
        fprintf(stderr, "ReadCardSN: result %d\n", result);
    StopComm();
    CloseVelk();
    VelkPumpMessages(); /* blocks still queued for the window are freed by on_message */
    VelkDestroyWindow(host);
    return result;
}
