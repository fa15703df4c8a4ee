/*
 * Drives a terminal through a host window, the library's default session (OpenVelk) and either
 * that session's serial port or a TCP handle session of its own. Blocks received for the window
 * reach HostProc, go to the ReplyRouter, and return as whole frames through OnFrame; TCP frames
 * arrive through OnSessionFrame instead. OnFrame keeps a copy of each frame posted to the session,
 * so ReplyReason and ReplyStatus can read the terminal's status byte afterwards. Open must run
 * before a command. It opens the session once, applies the wait time only when it changes, and
 * opens the line once. The destructor closes these in reverse order.
 */
#include "terminal.h"

#include "reply_router.h"
#include "terminal_status.h"
#include "velk100.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace velk::cli {

namespace {

// Short, so a reply reaches the router as soon as it is in.
constexpr uint32_t kReadIntervalMs = 10;
// SetWaitTime(0) restores the library's default wait.
constexpr uint32_t kDefaultWait = 0;

// Falls back to fixed text when the library gives null or an empty string.
std::string Reason() {
    const char* text = VelkLastErrorText();
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

} // namespace

// Only the first address getaddrinfo returns is used. AF_INET in the hints makes the cast to
// sockaddr_in valid, and address is left untouched on failure.
bool ResolveIpv4(const std::string& host, std::string& address, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve " + host + " to an IPv4 address (" +
                (rc != 0 ? gai_strerror(rc) : "no address") + ")";
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (!ok) {
        error = "cannot resolve " + host;
        return false;
    }
    address = text;
    return true;
}

Terminal::Terminal() = default;

// Order: TCP session, then serial port, then default session, then the window.
Terminal::~Terminal() {
    if (tcp_ != nullptr) {
        VelkSessionDisConnectTcpTerminal(tcp_);
        VelkSessionClose(tcp_);
    }
    if (serial_) StopComm();
    if (session_) CloseVelk();
    if (wnd_ != 0) {
        // router_ is still alive during the destructor body, so pumped blocks still pass through
        // HostProc and are freed there.
        VelkPumpMessages(); // frees received blocks still queued for the window
        VelkDestroyWindow(wnd_);
    }
}

intptr_t Terminal::HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            void* context) {
    // Any other message is ignored and returns 0.
    if (msg != WM_HOST_DATA) return 0;
    auto* self = static_cast<Terminal*>(context);
    const auto* block = reinterpret_cast<const uint8_t*>(lParam);
    // Before OpenSession has made the router, blocks are freed unread.
    if (block != nullptr && self->router_) self->router_->OnHostData(block, wParam);
    VelkLocalFree(reinterpret_cast<void*>(lParam)); // the host owns every block
    return 0;
}

void VELK_CALL Terminal::OnSessionFrame(VelkSession*, const uint8_t* frame, size_t size,
                                        void* context) {
    // posted is false, so TCP frames reach the watcher but never replace lastReply_.
    static_cast<Terminal*>(context)->OnFrame(frame, size, false);
}

void Terminal::OnFrame(const uint8_t* frame, size_t size, bool posted) {
    // Only frames the router posted to the session are kept. The copy is capped at the 16-byte
    // buffer, while lastReplySize_ records the frame's size.
    if (posted) {
        lastReplySize_ = size;
        std::memcpy(lastReply_, frame, size < sizeof lastReply_ ? size : sizeof lastReply_);
    }
    // The watcher sees every frame, posted or not, after the copy.
    if (watcher_ != nullptr) watcher_(frame, size, watcherContext_);
}

std::string Terminal::ReplyReason(int code, int32_t address) const {
    // Only these two codes can carry a status byte from the terminal; every other code gets an
    // empty reason.
    if (code != VELK_BAD_LENGTH && code != VELK_REFUSED) return "";
    return CardStatusReason(lastReply_, lastReplySize_, static_cast<uint16_t>(address));
}

// Unlike ReplyReason, this reads the last reply whatever the result code was.
int Terminal::ReplyStatus(int32_t address) const {
    return CardReplyStatus(lastReply_, lastReplySize_, static_cast<uint16_t>(address));
}

int Terminal::Open(const GlobalOptions& options, Line line, Report& report) {
    const bool network = !options.tcp.empty();
    // Checked before anything is opened, so a serial-only command given --tcp fails without
    // opening a session.
    if (network && line == Line::Serial)
        return report.Fail("--tcp " + options.tcp, kExitUsage,
                           "this command travels on a serial line only: use --port DEVICE");
    // network_ is fixed here, at the first open, and decides at the last line which kind of line
    // is opened later.
    if (!session_)
        if (int rc = OpenSession(options, report)) return rc;
    // waitMs_ starts at -1, so with no --wait the library's default is never touched. Example:
    // --wait 2000 calls SetWaitTime(2000), also on an open TCP session; a later -1 sends 0 to
    // restore the default.
    if (options.waitMs != waitMs_) {
        const uint32_t wait =
            options.waitMs >= 0 ? static_cast<uint32_t>(options.waitMs) : kDefaultWait;
        SetWaitTime(wait);
        if (tcp_ != nullptr) VelkSessionSetWaitTime(tcp_, wait);
        waitMs_ = options.waitMs;
    }
    // Reset at each Open so a batch never reports an earlier command's reply.
    lastReplySize_ = 0; // a reason is only ever this command's
    // Nothing more to do when the command needs no line or a line is already open.
    if (line == Line::None || serial_ || tcp_ != nullptr) return 0;
    return network_ ? OpenTcp(options, report) : OpenSerial(options, report);
}

int Terminal::OpenSession(const GlobalOptions& options, Report& report) {
    // A window left by an earlier failed attempt is reused.
    if (wnd_ == 0) wnd_ = VelkCreateWindow(&Terminal::HostProc, this);
    if (wnd_ == 0) return report.Fail("cannot create the host window", kExitNoLine, "no memory");
    router_ = std::make_unique<host::ReplyRouter>(wnd_);
    router_->SetFrameHandler(
        [](const uint8_t* frame, size_t size, host::ReplyRouter::Route route, void* context) {
            static_cast<Terminal*>(context)->OnFrame(
                frame, size, route == host::ReplyRouter::Route::PostedToSession);
        },
        this);
    network_ = !options.tcp.empty();
    // The second argument is 1 for a network session and 0 for serial.
    if (OpenVelk(wnd_, network_ ? 1 : 0) != 1)
        return report.Fail("cannot open a session", kExitNoLine, "no memory");
    session_ = true;
    // The tool knows nothing the library's fixed pauses would wait for: the
    // port's threads and server mode are ready when the calls return.
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    // A reply that ends at a frame's end reaches the router at once, not
    // after the read interval: the same bytes, sooner.
    if (!network_) VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1);
    return 0;
}

int Terminal::OpenSerial(const GlobalOptions& options, Report& report) {
    if (options.port.empty())
        return report.Fail("no terminal given", kExitUsage,
                           "use --port DEVICE (or VELK_PORT) or --tcp HOST:PORT");
    // The read interval is set before StartComm opens the port.
    SetReadIntervalTime(kReadIntervalMs);
    // Example: baud 9600 gives "9600,n,8,0".
    const std::string settings = std::to_string(options.baud) + ",n,8,0";
    if (StartComm(options.port.c_str(), settings.c_str()) != 1)
        return report.Fail("cannot open the port", kExitNoLine, Reason());
    serial_ = true;
    return 0;
}

// rfind splits at the last colon, so "host:5000" gives host "host" and port 5000. A leading colon,
// no colon, or a port outside 1-65535 is a usage error.
int Terminal::OpenTcp(const GlobalOptions& options, Report& report) {
    const size_t colon = options.tcp.rfind(':');
    int64_t port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseInt(options.tcp.substr(colon + 1), 1, 65535, port))
        return report.Fail("--tcp " + options.tcp, kExitUsage, "expected HOST:PORT");
    std::string address, error;
    if (!ResolveIpv4(options.tcp.substr(0, colon), address, error))
        return report.Fail("--tcp " + options.tcp, kExitUsage, error);
    // Frames this session delivers reach OnSessionFrame with this Terminal as context.
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, &Terminal::OnSessionFrame, this);
    if (session == nullptr)
        return report.Fail("cannot open a session", kExitNoResources, "out of memory");
    // Open has already stored the current --wait in waitMs_ before it opens the line.
    VelkSessionSetWaitTime(session, waitMs_ >= 0 ? static_cast<uint32_t>(waitMs_) : kDefaultWait);
    if (VelkSessionConnectTcpTerminal(session, address.c_str(), static_cast<int32_t>(port)) != 1) {
        // The reason is read before the session is closed, while it still belongs to the failed
        // connect.
        const std::string why = Reason();
        VelkSessionClose(session);
        return report.Fail("cannot connect", kExitNoLine, why);
    }
    // tcp_ is set only on success; a session that failed to connect is closed, not kept.
    tcp_ = session;
    return 0;
}

} // namespace velk::cli
