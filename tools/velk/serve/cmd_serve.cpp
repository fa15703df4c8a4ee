// velk serve: server mode (StartServerListen, StopServerListen). Terminals
// call in, each with one message; every message is printed as it arrives
// (GetRealTimeRecord decodes its records, reading the message's own block)
// and answered with PackResponseByte and SendRealTimeResponse, as a host must. Ends on SIGINT or
// SIGTERM, or after --count messages.
#include "core/command.h"
#include "core/stop_signals.h"
#include "records/record_fields.h"
#include "velk100.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk [--wait MS] [--json] serve --listen PORT [--count N] [--answer HEX]\n"
    "Server mode: listens on TCP port PORT of every local address for terminals that call\n"
    "in. Each terminal's message is printed as one line as it arrives (the records of a\n"
    "record frame decoded, other frames and bytes in hex) and answered with a frame built\n"
    "on it (PackResponseByte) carrying the answer payload; a message that is not a sound\n"
    "terminal frame is not answered. Runs until SIGINT (Ctrl-C) or SIGTERM, then exits 0.\n"
    "  --listen PORT    1-65535, or 0 for a free port\n"
    "  --count N        stop after N messages (default: no limit)\n"
    "  --answer HEX     the answer's payload, 1-2990 bytes (default 00: status OK)\n"
    "  --wait MS        how long a terminal may take to send its message and\n"
    "                   the host to answer (the library's default 6000)\n"
    "The first line is \"listening on port N\" (N the port listened on, also for port 0).\n"
    "With --json every line is one JSON object: {\"event\":\"listening\",\"port\":N} first, then\n"
    "{\"event\":\"message\",...} for each message, and last {\"result\":0,\"messages\":N}.\n"
    "Exit status 1 when the port cannot be listened on.\n";

constexpr size_t kAnswerBuffer = 3000; // the most SendRealTimeResponse takes
constexpr int64_t kMaxAnswerPayload = kAnswerBuffer - 10;
constexpr int kFreePortTries = 5;

// A TCP port nothing listens on now. 0 when none could be had.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

class Server {
  public:
    Server(bool json, std::vector<uint8_t> answer) : json_(json), answer_(std::move(answer)) {}

    static intptr_t Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
        if (msg != WM_HOST_DATA) return 0;
        auto* self = static_cast<Server*>(context);
        const auto* block = reinterpret_cast<const uint8_t*>(lParam);
        if (block != nullptr && !self->stopped_) self->OnMessage(block, wParam);
        VelkLocalFree(reinterpret_cast<void*>(lParam)); // the host owns every block
        return 0;
    }

    size_t Messages() const { return messages_; }
    void Stop() { stopped_ = true; }

  private:
    void OnMessage(const uint8_t* bytes, size_t count);
    void Emit(const std::string& text, const std::string& json) {
        std::printf("%s\n", json_ ? json.c_str() : text.c_str());
        std::fflush(stdout);
    }

    bool json_;
    std::vector<uint8_t> answer_;
    size_t messages_ = 0;
    bool stopped_ = false;
};

void Server::OnMessage(const uint8_t* bytes, size_t count) {
    const std::string n = std::to_string(++messages_);
    std::string text = "message " + n;
    std::string json =
        "{\"event\":\"message\",\"message\":" + n + ",\"bytes\":" + std::to_string(count);
    // The library hands over 1 to 1000 bytes of one message. Reading the
    // block itself (GetRealTimeRecord) makes SendRealTimeResponse below answer
    // this message and no other.
    uint8_t data[1000] = {};
    int32_t records = 0;
    const int32_t checked =
        count <= sizeof data ? GetRealTimeRecord(bytes, static_cast<int32_t>(count), data, &records)
                             : VELK_BAD_LENGTH;
    // A sound frame has its command byte in its length (at least 3).
    const size_t length = count >= 6 ? static_cast<size_t>(bytes[4] | bytes[5] << 8) : 0;
    if (checked != VELK_OK || length < 3) {
        const std::string hex = ToHex(bytes, count);
        const std::string why =
            std::string("not a terminal frame (") +
            (checked == VELK_BAD_CHECKSUM ? "checksum wrong"
                                          : "shorter than a frame or its length field") +
            ")";
        Emit(text + ": " + std::to_string(count) + " bytes, " + why + ": " + hex + "; not answered",
             json + ",\"data\":" + JsonString(hex) + ",\"error\":" + JsonString(why) +
                 ",\"answered\":false}");
        return;
    }
    // A sound frame: address at 2-3, length at 4-5, command at 6, data from 7.
    const unsigned terminal = bytes[2] | bytes[3] << 8;
    const unsigned command = bytes[6];
    const size_t dataBytes = length - 3;
    char head[64];
    std::snprintf(head, sizeof head, " from terminal %u, command 0x%02X", terminal, command);
    text += head;
    json += ",\"terminal\":" + std::to_string(terminal) + ",\"command\":" + std::to_string(command);
    if (records > 0) {
        std::string list;
        for (int32_t i = 0; i < records; ++i) {
            const RecordFields f = DecodeRecord(data + static_cast<size_t>(i) * kRecordBytes);
            text += (i == 0 ? ": record " : "; record ") + RecordText(f);
            list += (i == 0 ? "" : ",") + RecordJson(f);
        }
        json += ",\"records\":[" + list + "]";
    } else {
        // Not a record frame: its data as it stands.
        const std::string hex = dataBytes > 0 ? ToHex(bytes + 7, dataBytes) : "";
        text += ": data " + (hex.empty() ? std::string("(none)") : hex);
        json += ",\"data\":" + JsonString(hex);
    }

    uint8_t reply[kAnswerBuffer] = {};
    std::memcpy(reply, bytes, count); // the answer is built on the received frame
    auto size = static_cast<int32_t>(sizeof reply);
    const int32_t packed =
        PackResponseByte(reply, &size, answer_.data(), static_cast<int32_t>(answer_.size()));
    const bool sent = packed == VELK_OK && SendRealTimeResponse(reply, size) == size;
    if (sent) {
        const std::string hex = ToHex(reply, static_cast<size_t>(size));
        text += "; answered " + hex;
        json += ",\"answered\":true,\"answer\":" + JsonString(hex) + "}";
    } else {
        text += "; not answered (" + ResultMeaning(packed) + ")";
        json += ",\"answered\":false}";
    }
    Emit(text, json);
}

// The host window, the network session and server mode, closed in order.
class Session {
  public:
    ~Session() {
        if (listening_) StopServerListen();
        if (open_) CloseVelk();
        if (wnd_ != 0) {
            VelkPumpMessages(); // frees blocks still queued for the window
            VelkDestroyWindow(wnd_);
        }
    }
    VelkWnd wnd_ = 0;
    bool open_ = false;
    bool listening_ = false;
};

} // namespace

int RunServe(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const auto listen = args.Value("listen");
    const auto countText = args.Value("count");
    const auto answerText = args.Value("answer");
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    int64_t port = 0;
    if (!listen || !ParseInt(*listen, 0, 65535, port))
        return call.report.Usage("give --listen PORT (0-65535)", kUsage);
    int64_t count = 0;
    if (countText && !ParseInt(*countText, 1, 1000000000, count))
        return call.report.Usage("--count takes a number of messages, 1 or more", kUsage);
    std::vector<uint8_t> answer{0x00};
    if (answerText &&
        (!ParseHex(*answerText, answer) || static_cast<int64_t>(answer.size()) > kMaxAnswerPayload))
        return call.report.Usage("--answer takes 1-2990 bytes in hex", kUsage);
    if (!call.global.tcp.empty() || !call.global.port.empty())
        return call.report.Usage("serve listens for terminals: no --port or --tcp", kUsage);

    StopSignals stop; // before the slow start, so an early signal is not lost
    if (!stop.Install())
        return call.report.Fail("cannot make a pipe", kExitNoLine, std::strerror(errno));

    Server server(call.global.json, std::move(answer));
    Session session;
    session.wnd_ = VelkCreateWindow(&Server::Proc, &server);
    if (session.wnd_ == 0)
        return call.report.Fail("cannot create the host window", kExitNoLine, "no memory");
    if (OpenVelk(session.wnd_, 1) != 1)
        return call.report.Fail("cannot open a session", kExitNoLine, "no memory");
    session.open_ = true;
    // The library can tell when it listens and when it has stopped: no fixed pauses.
    VelkSetSessionOption(VELK_OPTION_NO_FIXED_PAUSES, 1);
    if (call.global.waitMs >= 0) SetWaitTime(static_cast<uint32_t>(call.global.waitMs));

    // Port 0: the library would take a free port but not tell which, so the
    // tool picks one itself (and another if it was taken meanwhile).
    uint16_t listening = 0;
    const int tries = port == 0 ? kFreePortTries : 1;
    for (int i = 0; i < tries && listening == 0; ++i) {
        const uint16_t p = port == 0 ? FreePort() : static_cast<uint16_t>(port);
        if (p != 0 && StartServerListen(0, p) == 1) listening = p;
    }
    if (listening == 0) {
        const char* reason = VelkLastErrorText();
        return call.report.Fail("cannot listen on port " + std::to_string(port), kExitNoLine,
                                reason != nullptr && *reason ? reason : "no free port");
    }
    session.listening_ = true;
    if (call.global.json)
        std::printf("{\"event\":\"listening\",\"port\":%u}\n", listening);
    else
        std::printf("listening on port %u\n", listening);
    std::fflush(stdout);

    pollfd fds[2] = {{VelkMessageFd(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    for (;;) {
        VelkPumpMessages(); // each terminal's message reaches Server::Proc here
        if (count > 0 && server.Messages() >= static_cast<size_t>(count)) break;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;
    }
    server.Stop(); // what still comes is freed, not printed
    call.report.Field("messages", static_cast<int64_t>(server.Messages()));
    return 0; // the session closes server mode on the way out
}

} // namespace velk::cli
