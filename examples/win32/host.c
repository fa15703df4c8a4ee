/* A Windows host of Velk100: opens a serial session on its own window, starts
 * COM3 (or the port named on the command line) and reads a card's serial
 * number. Received bytes arrive as WM_HOST_DATA; the window assembles terminal
 * frames (A5 A5, address, length, ..., length + 6 bytes in all) and posts each
 * one to the session window as WM_SESSION_FRAME, which ends a command's wait. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "velk100.h"

static unsigned char rx[4096];
static size_t used;

static void OnHostData(HWND hwnd, const unsigned char* bytes, size_t count) {
    if (count > sizeof rx - used) used = 0; /* noise: start again */
    memcpy(rx + used, bytes, count);
    used += count;
    for (;;) {
        size_t start = 0, size;
        while (start + 1 < used && !(rx[start] == 0xA5 && rx[start + 1] == 0xA5)) start++;
        memmove(rx, rx + start, used - start);
        used -= start;
        if (used < 6) return;
        size = (size_t)(rx[4] | rx[5] << 8) + 6;
        if (size > sizeof rx) { used = 0; return; }
        if (used < size) return;
        HWND session = FindWindowExA(hwnd, NULL, VELK_SESSION_CLASS, NULL);
        void* frame = LocalAlloc(LPTR, size + 1);
        if (frame) {
            memcpy(frame, rx, size);
            if (!session || !PostMessageA(session, WM_SESSION_FRAME, size, (LPARAM)frame))
                LocalFree(frame);
        }
        memmove(rx, rx + size, used - size);
        used -= size;
    }
}

static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HOST_DATA) {
        OnHostData(hwnd, (const unsigned char*)lParam, wParam);
        LocalFree((HLOCAL)lParam); /* every WM_HOST_DATA block belongs to the host */
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "COM3";
    WNDCLASSA wc = {0};
    unsigned char sn[6];
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VelkHost";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "VelkHost", "Velk100 host", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                200, NULL, NULL, wc.hInstance, NULL);

    if (!OpenVelk((VelkWnd)hwnd, 0)) return 1; /* serial mode */
    if (!StartComm(port, "115200,n,8,0")) {
        fprintf(stderr, "cannot open %s\n", port);
        CloseVelk();
        return 1;
    }
    int32_t result = ReadCardSN(1, sn); /* pumps this thread's messages while it waits */
    if (result == VELK_OK)
        printf("card %02X%02X%02X%02X%02X%02X\n", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5]);
    else
        printf("ReadCardSN: result %d\n", (int)result);
    StopComm();
    CloseVelk();
    DestroyWindow(hwnd);
    return result == VELK_OK ? 0 : 1;
}
