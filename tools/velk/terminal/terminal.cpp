/*
 * Drives a terminal through one library handle session, serial or TCP, opened at the first Open
 * and closed by Close or the destructor. No host window is involved. When a reason or status is
 * asked for, the last reply is fetched from the session with VelkSessionLastReply. LibraryReason
 * and ResultReason turn result codes into text, preferring the library's own error text.
 * ReplyReason adds the terminal's status byte for refused card commands. When the system refuses a
 * serial port for permissions, AccessHint adds a note naming the device's group.
 */
#include "terminal/terminal.h"

#include "terminal/terminal_status.h"
#include "velk100.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace velk::cli {

namespace {

// SetWaitTime(0) restores the library's default wait.
constexpr uint32_t kDefaultWait = 0;
// A bare status reply is 10 bytes; a card command's reply with data more.
constexpr size_t kStatusReplyRoom = 16;

// Falls back to fixed text when the library gives null or an empty string.
std::string Reason() {
    const char* text = VelkLastErrorText();
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

// The group a device's users are let in by, for a port the system refused
// to open ("permission denied"): the device's own group, read from the
// device. "" when the reason is another or the device cannot be read.
std::string AccessHint(const std::string& port, const std::string& reason) {
    // The reason must end in exactly "permission denied", in lower case: "open: permission denied"
    // matches, "Permission denied" does not.
    constexpr std::string_view kDenied = "permission denied";
    if (reason.size() < kDenied.size() ||
        reason.compare(reason.size() - kDenied.size(), kDenied.size(), kDenied) != 0)
        return "";
    // COMn is /dev/ttyS(n-1), as the library names it; a path is itself.
    std::string device = port;
    // Example: "COM3" gives /dev/ttyS2 and "com1" gives /dev/ttyS0. "COM0", "COMx" or "tty0" give
    // "".
    if (port.find('/') == std::string::npos) {
        int64_t n = 0;
        if (port.size() < 4 || strncasecmp(port.c_str(), "com", 3) != 0 ||
            !ParseInt(port.substr(3), 1, 100000, n))
            return "";
        device = "/dev/ttyS" + std::to_string(n - 1);
    }
    struct stat st {};
    if (stat(device.c_str(), &st) != 0) return "";
    group grp{};
    group* found = nullptr;
    char buffer[4096];
    // The numeric group id stands as the name when the lookup fails.
    std::string name = std::to_string(st.st_gid);
    // A group entry too large for the 4096-byte buffer makes the lookup fail, and the number is
    // kept.
    if (getgrgid_r(st.st_gid, &grp, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        name = found->gr_name;
    // Joining the group helps only when the group may both read and write the device.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return device + " belongs to group " + name +
               ", which may not both read and write it: ask the administrator for access";
    return device + " belongs to group " + name + ": add the user to it (sudo usermod -aG " + name +
           " USER), then log in again";
}

} // namespace

// Only the first address getaddrinfo returns is used, and address is left untouched on failure.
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

Terminal::~Terminal() {
    Close();
}

// Safe to call twice: session_ is cleared at the end. tcp_ chooses between disconnecting and
// stopping the serial port.
void Terminal::Close() {
    if (session_ == nullptr) return;
    if (tcp_)
        VelkSessionDisConnectTcpTerminal(session_);
    else
        VelkSessionStopComm(session_);
    VelkSessionClose(session_);
    session_ = nullptr;
}

// Gives 0 when there is no session, the library returns nothing, or the reply is larger than size.
// Example: a 20-byte reply asked for into 16 bytes reads as no reply, not as a truncated one.
size_t Terminal::LastReply(uint8_t* frame, size_t size) const {
    if (session_ == nullptr) return 0;
    const int32_t n = VelkSessionLastReply(session_, frame, static_cast<int32_t>(size));
    return n > 0 && static_cast<size_t>(n) <= size ? static_cast<size_t>(n) : 0;
}

// Gives an empty string for any other code, and also when the library's text is null.
std::string LibraryReason(int code) {
    // The library says why for these two on the thread that made the call.
    if (code != VELK_NO_REPLY && code != VELK_OTHER_REPLY) return "";
    const char* text = VelkLastErrorText();
    return text != nullptr ? text : "";
}

// The library's own text is preferred; otherwise the code's general meaning is used.
std::string ResultReason(int code) {
    const std::string reason = LibraryReason(code);
    return reason.empty() ? ResultMeaning(code) : reason;
}

std::string Terminal::ReplyReason(int code, int32_t address) const {
    if (code == VELK_NO_REPLY || code == VELK_OTHER_REPLY) return LibraryReason(code);
    if (code != VELK_BAD_LENGTH && code != VELK_REFUSED) return "";
    // Because of the 16-byte room, a reply longer than that gives size 0.
    uint8_t reply[kStatusReplyRoom];
    const size_t size = LastReply(reply, sizeof reply);
    return CardStatusReason(reply, size, static_cast<uint16_t>(address));
}

int Terminal::ReplyStatus(int32_t address) const {
    uint8_t reply[kStatusReplyRoom];
    const size_t size = LastReply(reply, sizeof reply);
    return CardReplyStatus(reply, size, static_cast<uint16_t>(address));
}

int Terminal::Open(const GlobalOptions& options, Line line, Report& report) {
    const bool network = !options.tcp.empty();
    if (network && line == Line::Serial)
        return report.Fail("--tcp " + options.tcp, kExitUsage,
                           "this command travels on a serial line only: use --port DEVICE");
    // Once a session is open, later calls never reopen it, even with other line options.
    if (session_ == nullptr)
        if (int rc = network ? OpenTcp(options, report) : OpenSerial(options, report)) return rc;
    // OpenTcp has already set waitMs_, so this check only changes the wait when a later command's
    // --wait differs.
    if (options.waitMs != waitMs_) {
        VelkSessionSetWaitTime(session_, options.waitMs >= 0 ? static_cast<uint32_t>(options.waitMs)
                                                             : kDefaultWait);
        waitMs_ = options.waitMs;
    }
    return 0;
}

int Terminal::OpenSerial(const GlobalOptions& options, Report& report) {
    if (options.port.empty())
        return report.Fail("no terminal given", kExitUsage,
                           "use --port DEVICE (or VELK_PORT) or --tcp HOST:PORT");
    // No frame callback is given: replies are read back later through VelkSessionLastReply.
    VelkSession* session = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    if (session == nullptr)
        return report.Fail("cannot open a session", kExitNoResources, "out of memory");
    const std::string settings = std::to_string(options.baud) + ",n,8,0";
    if (VelkSessionStartComm(session, options.port.c_str(), settings.c_str()) != 1) {
        const std::string why = Reason();
        VelkSessionClose(session);
        // Fail is reported first so the hint follows the failure, and Fail's exit status is what
        // is returned.
        const int rc = report.Fail("cannot open the port", kExitNoLine, why);
        if (const std::string hint = AccessHint(options.port, why); !hint.empty())
            report.Note(hint);
        return rc;
    }
    session_ = session;
    // false marks the session as serial, so Close stops the port rather than disconnecting.
    tcp_ = false;
    return 0;
}

int Terminal::OpenTcp(const GlobalOptions& options, Report& report) {
    // The last colon splits host from port, so ":5000", "host" and "host:0" are usage errors.
    const size_t colon = options.tcp.rfind(':');
    int64_t port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseInt(options.tcp.substr(colon + 1), 1, 65535, port))
        return report.Fail("--tcp " + options.tcp, kExitUsage, "expected HOST:PORT");
    std::string address, error;
    if (!ResolveIpv4(options.tcp.substr(0, colon), address, error))
        return report.Fail("--tcp " + options.tcp, kExitUsage, error);
    VelkSession* session = VelkSessionOpen(VELK_SESSION_TCP, nullptr, nullptr);
    if (session == nullptr)
        return report.Fail("cannot open a session", kExitNoResources, "out of memory");
    // The connection keeps the wait time in force when it is made.
    VelkSessionSetWaitTime(session, options.waitMs >= 0 ? static_cast<uint32_t>(options.waitMs)
                                                        : kDefaultWait);
    if (VelkSessionConnectTcpTerminal(session, address.c_str(), static_cast<int32_t>(port)) != 1) {
        const std::string why = Reason();
        VelkSessionClose(session);
        return report.Fail("cannot connect", kExitNoLine, why);
    }
    session_ = session;
    tcp_ = true;
    // Recorded here so Open's later check does not set the same wait again.
    waitMs_ = options.waitMs;
    return 0;
}

} // namespace velk::cli
