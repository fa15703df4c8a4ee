/* A Windows host of Velk100: opens a serial session on its own window,
 * starts COM3 and reads the card's serial number. The library posts what it
 * receives to the window as WM_HOST_DATA; the window assembles terminal
 * frames from those bytes and posts each one back to the session window as
 * WM_SESSION_FRAME, which ends the command's wait for its reply. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "velk100.h"

static unsigned char g_rx[4096];
static size_t g_used;

/* Posts every whole frame (A5 A5, address, length, ..., length + 6 bytes) to the session window. */
static void OnHostData(HWND hwnd, const unsigned char* bytes, size_t count) {
    if (count > sizeof g_rx - g_used) g_used = 0; /* overflow: start again */
    memcpy(g_rx + g_used, bytes, count);
    g_used += count;
    for (;;) {
        size_t start = 0;
        while (start + 1 < g_used && !(g_rx[start] == 0xA5 && g_rx[start + 1] == 0xA5)) start++;
        memmove(g_rx, g_rx + start, g_used - start);
        g_used -= start;
        if (g_used < 6) return;
        size_t size = (size_t)(g_rx[4] | (g_rx[5] << 8)) + 6;
        if (size > sizeof g_rx) { g_used = 0; return; }
        if (g_used < size) return;
        HWND session = FindWindowExA(hwnd, NULL, VELK_SESSION_CLASS, NULL);
        void* frame = LocalAlloc(LPTR, size + 1);
        if (session && frame) {
            memcpy(frame, g_rx, size);
            if (!PostMessageA(session, WM_SESSION_FRAME, size, (LPARAM)frame)) LocalFree(frame);
        } else if (frame) {
            LocalFree(frame);
        }
        memmove(g_rx, g_rx + size, g_used - size);
        g_used -= size;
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
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VelkHost";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "VelkHost", "Velk100 host", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                200, NULL, NULL, wc.hInstance, NULL);

    if (!OpenVelk((VelkWnd)hwnd, 0)) return 1;           /* serial mode */
    if (!StartComm(port, "115200,n,8,0")) {
        fprintf(stderr, "cannot open %s\n", port);
        CloseVelk();
        return 1;
    }
    unsigned char sn[6];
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
