#include "terminal.h"

#include "reply_router.h"
#include "velk100.h"

#include <string>

namespace velk::cli {

namespace {

// Short, so a reply reaches the router as soon as it is in.
constexpr uint32_t kReadIntervalMs = 10;

std::string Reason() {
    const char* text = VelkLastErrorText();
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

} // namespace

Terminal::Terminal() = default;

Terminal::~Terminal() {
    if (tcp_) DisConnectTcpTerminal();
    if (serial_) StopComm();
    if (session_) CloseVelk();
    if (wnd_ != 0) {
        VelkPumpMessages(); // frees received blocks still queued for the window
        VelkDestroyWindow(wnd_);
    }
}

intptr_t Terminal::HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            void* context) {
    if (msg != WM_HOST_DATA) return 0;
    auto* self = static_cast<Terminal*>(context);
    const auto* block = reinterpret_cast<const uint8_t*>(lParam);
    if (block != nullptr && self->router_) self->router_->OnHostData(block, wParam);
    VelkLocalFree(reinterpret_cast<void*>(lParam)); // the host owns every block
    return 0;
}

int Terminal::Open(const GlobalOptions& options, Line line, Report& report) {
    wnd_ = VelkCreateWindow(&Terminal::HostProc, this);
    if (wnd_ == 0) return report.Fail("cannot create the host window", kExitNoLine, "no memory");
    router_ = std::make_unique<host::ReplyRouter>(wnd_);
    if (watcher_ != nullptr)
        router_->SetFrameHandler(
            [](const uint8_t* frame, size_t size, host::ReplyRouter::Route, void* context) {
                auto* self = static_cast<Terminal*>(context);
                self->watcher_(frame, size, self->watcherContext_);
            },
            this);
    const bool network = !options.tcp.empty();
    if (network && line == Line::Serial)
        return report.Fail("--tcp " + options.tcp, kExitUsage,
                           "this command travels on a serial line only: use --port DEVICE");
    if (OpenVelk(wnd_, network ? 1 : 0) != 1)
        return report.Fail("cannot open a session", kExitNoLine, "no memory");
    session_ = true;
    // The tool knows nothing the library's fixed pauses would wait for: the
    // port's threads and server mode are ready when the calls return.
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    if (options.waitMs >= 0) SetWaitTime(static_cast<uint32_t>(options.waitMs));
    if (line == Line::None) return 0;
    return network ? OpenTcp(options, report) : OpenSerial(options, report);
}

int Terminal::OpenSerial(const GlobalOptions& options, Report& report) {
    if (options.port.empty())
        return report.Fail("no terminal given", kExitUsage,
                           "use --port DEVICE (or VELK_PORT) or --tcp HOST:PORT");
    SetReadIntervalTime(kReadIntervalMs);
    const std::string settings = std::to_string(options.baud) + ",n,8,0";
    if (StartComm(options.port.c_str(), settings.c_str()) != 1)
        return report.Fail("cannot open the port", kExitNoLine, Reason());
    serial_ = true;
    return 0;
}

int Terminal::OpenTcp(const GlobalOptions& options, Report& report) {
    const size_t colon = options.tcp.rfind(':');
    int64_t port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseInt(options.tcp.substr(colon + 1), 1, 65535, port))
        return report.Fail("--tcp " + options.tcp, kExitUsage, "expected HOST:PORT");
    const std::string host = options.tcp.substr(0, colon);
    if (ConnectTcpTerminal(host.c_str(), static_cast<int32_t>(port)) != 1)
        return report.Fail("cannot connect", kExitNoLine, Reason());
    tcp_ = true;
    return 0;
}

} // namespace velk::cli
