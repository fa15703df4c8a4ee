// Exports of the default session itself, its options and the serial port it
// owns.
#include "api/checked.h"
#include "os/last_error.h"

#include <cstring>
#include <new>

using namespace velk;
using namespace velk::api;

namespace {
constexpr char kVersion[] = "Velk100.1.0.0";
}

extern "C" {

namespace {
// The session may not be closed now: a command of it is waiting (this call
// comes from the host's window procedure inside that wait), or the caller is
// not the session's thread. Freeing it would pull it from under its user.
bool CloseRefused() {
    if (g_pSession == nullptr) return false;
    if (!g_pSession->OnOwnerThread()) {
        SessionOfCaller(); // tells the calling thread why
        return true;
    }
    return g_pSession->Waiting();
}
} // namespace

int32_t OpenVelk(VelkWnd hostWnd, int32_t mode) {
    if (CloseRefused()) return 0; // the open session stays as it is
    // A session still open is closed first, so its port, threads and windows
    // are not left behind unreachable.
    CloseVelk();
    // A host window that no longer exists would leave a session that can
    // neither receive nor hand anything on.
    if (hostWnd != 0 && !os::IsWindow(hostWnd)) return 0;
    g_pSession = new (std::nothrow) CDatagram(hostWnd, mode);
    g_bOpen = g_pSession ? 1 : 0;
    return g_bOpen;
}

void CloseVelk(void) {
    if (!g_pSession || CloseRefused()) return;
    delete g_pSession;
    g_pSession = nullptr;
    g_bOpen = 0;
}

int32_t SetWaitTime(uint32_t ms) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.SetWaitTime(ms); });
}

void SetReadIntervalTime(uint32_t ms) {
    OnDefaultDo([&](CDatagram& s) { s.SetReadIntervalTime(ms); });
}

int32_t StartComm(const char* port, const char* settings) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.StartComm(port, settings); });
}

int32_t StopComm(void) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.StopComm(); });
}

int32_t WriteCommData(const uint8_t* data, int32_t count) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.PostWrite(data, count); });
}

VELK_API int VelkSetSessionOption(int option, int value) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.SetOption(option, value); });
}

VELK_API int VelkGetSessionOption(int option) {
    return OnDefaultOr(-1, [&](CDatagram& s) { return s.GetOption(option); });
}

const char* VelkLastErrorText(void) {
    return os::LastErrorText();
}

int32_t GetDllVersion(char* buffer) {
    if (!buffer) return 0;
    std::memcpy(buffer, kVersion, sizeof kVersion);
    return static_cast<int32_t>(sizeof kVersion);
}

} // extern "C"
