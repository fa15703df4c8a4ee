// velk finger: the terminal's fingerprint module (GetAttendImage,
// GetAttendGenchar, GetRegmodel, GetStorechar, GetSearch, ClearImage). Enrol
// and search guide the person at the sensor with prompts on standard error
// and wait for the finger by asking the module for an image again and again.
#include "core/command.h"
#include "terminal/terminal.h"
#include "velk100.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk finger enrol --page N [--timeout S]\n"
    "       velk finger search [--first N] [--pages N] [--timeout S]\n"
    "       velk finger clear\n"
    "The terminal's fingerprint module (serial line only).\n"
    "  enrol            take the finger twice (\"place a finger\", \"lift it\", \"place the same\n"
    "                   finger again\" on standard error), merge the two into a template and\n"
    "                   store it at page N of the module's library (--page 0-65535)\n"
    "  search           take the finger once and look for it in pages --first (default 0) on,\n"
    "                   --pages of them (default 1000): prints the page and the match score,\n"
    "                   or \"no match\" with exit status 80 (the module's not-found code 0x09)\n"
    "  clear            empty the module's whole template library\n"
    "  --timeout S      how long to wait for the finger at each step, 1-600 s (default 20)\n"
    "Exit status: 80-84 when the module refuses (81: the two images are not of the same\n"
    "finger, 82: no such page; velk help exit-codes), a library result code when the exchange\n"
    "fails, 73 when the finger does not come (or go) within the timeout.\n";

// Confirmation codes of the module that the tool acts on.
constexpr int32_t kNoFinger = 0x02;
constexpr int32_t kNotFound = 0x09;

constexpr int kPollMs = 100; // between two looks at the sensor

std::string ModuleMeaning(int32_t code) {
    switch (code) {
    // The exchange's own failures (the module has no say in these).
    case VELK_NOT_WRITTEN:
    case VELK_NO_REPLY:
    case VELK_OTHER_REPLY:
    case VELK_BAD_LENGTH:
    case VELK_OUT_OF_RANGE:
    case VELK_NOT_OPEN:
        return ResultReason(code);
    case kNoFinger:
        return "no finger on the sensor";
    case kNotFound:
        return "no matching template";
    case 0x0A:
        return "the two images are not of the same finger";
    case 0x0B:
        return "no such page in the module's library";
    case 0x15:
        return "no image to work on";
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "the module answered code 0x%02X",
                      static_cast<unsigned>(code & 0xFF));
        return text;
    }
    }
}

// The exit status for a module command's result: the module's refusals are
// moved clear of the library's codes (exit_codes.h); the values a library
// result may also take (1-4, 6-8) stay what they are.
int ModuleExit(int32_t code) {
    switch (code) {
    case VELK_NOT_WRITTEN:
    case VELK_BAD_CHECKSUM:
    case VELK_NO_REPLY:
    case VELK_OTHER_REPLY:
    case VELK_BAD_LENGTH:
    case VELK_OUT_OF_RANGE:
    case VELK_NOT_OPEN:
        return code;
    case kNotFound:
        return kExitFingerNotFound;
    case 0x0A:
        return kExitFingerMismatch;
    case 0x0B:
        return kExitFingerNoPage;
    case 0x15:
        return kExitFingerNoImage;
    default:
        return kExitFingerOther;
    }
}

void Prompt(const char* text) {
    std::fprintf(stderr, "velk: %s\n", text);
    std::fflush(stderr);
}

// The match score of a search's answer, the last reply: the terminal frame
// holds the address at 2-3 (low byte first), the command at 6 and the data
// from 7; the module's search answer is 16 bytes with the score at 12-13,
// high byte first. False when the reply is no search answer of the terminal
// at address.
bool SearchScore(const Terminal& terminal, int32_t address, uint16_t& score) {
    constexpr uint8_t kSearchCommand = 0x16;
    constexpr size_t kData = 7;
    uint8_t frame[64];
    const size_t size = terminal.LastReply(frame, sizeof frame);
    if (size < kData + 16 || frame[6] != kSearchCommand ||
        (frame[2] | frame[3] << 8) != (address & 0xFFFF))
        return false;
    score = static_cast<uint16_t>(frame[kData + 12] << 8 | frame[kData + 13]);
    return true;
}

class Sensor {
  public:
    Sensor(Invocation& call, int timeoutS) : call_(call), timeoutS_(timeoutS) {}

    // Asks for images until the module has one (want == 0) or sees the sensor
    // empty (want == kNoFinger). 0, or the exit status after telling why.
    int WaitFor(int32_t want, const char* prompt) {
        Prompt(prompt);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS_);
        for (;;) {
            const int32_t r =
                VelkSessionGetAttendImage(call_.terminal.Session(), call_.global.address);
            if (r == want) return 0;
            if (r != 0 && r != kNoFinger) return Fail("taking an image", r);
            if (std::chrono::steady_clock::now() >= deadline) {
                const std::string what = want == 0 ? "no finger on the sensor within "
                                                   : "the finger stayed on the sensor for ";
                return call_.report.Fail("finger", kExitNotPresented,
                                         what + std::to_string(timeoutS_) + " s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }

    // One module step: 0, or the exit status after telling why.
    int Step(const char* what, int32_t r) { return r == 0 ? 0 : Fail(what, r); }

  private:
    int Fail(const char* what, int32_t code) {
        return call_.report.Fail(std::string("finger: ") + what, ModuleExit(code),
                                 ModuleMeaning(code));
    }

    Invocation& call_;
    int timeoutS_;
};

int Enrol(Invocation& call, Sensor& sensor, int32_t page) {
    VelkSession* const session = call.terminal.Session();
    const int32_t addr = call.global.address;
    if (int rc = sensor.WaitFor(0, "place a finger on the sensor")) return rc;
    if (int rc =
            sensor.Step("reading the first image", VelkSessionGetAttendGenchar(session, addr, 1)))
        return rc;
    if (int rc = sensor.WaitFor(kNoFinger, "lift the finger")) return rc;
    if (int rc = sensor.WaitFor(0, "place the same finger again")) return rc;
    if (int rc =
            sensor.Step("reading the second image", VelkSessionGetAttendGenchar(session, addr, 2)))
        return rc;
    if (int rc = sensor.Step("merging the two images", VelkSessionGetRegmodel(session, addr)))
        return rc;
    if (int rc = sensor.Step(("storing at page " + std::to_string(page)).c_str(),
                             VelkSessionGetStorechar(session, addr, 1, page)))
        return rc;
    call.report.Line("enrolled at page " + std::to_string(page));
    call.report.Field("page", page);
    return 0;
}

int Search(Invocation& call, Sensor& sensor, int32_t first, int32_t pages) {
    VelkSession* const session = call.terminal.Session();
    const int32_t addr = call.global.address;
    if (int rc = sensor.WaitFor(0, "place a finger on the sensor")) return rc;
    if (int rc = sensor.Step("reading the image", VelkSessionGetAttendGenchar(session, addr, 1)))
        return rc;
    uint16_t page = 0;
    const int32_t r = VelkSessionGetSearch(session, addr, 1, first, pages, &page);
    if (r == kNotFound) {
        call.report.Line("no match");
        call.report.Field("match", "none");
        return kExitFingerNotFound;
    }
    if (int rc = sensor.Step("searching", r)) return rc;
    uint16_t score = 0;
    const bool scored = SearchScore(call.terminal, addr, score);
    std::string line = "page " + std::to_string(page);
    if (scored) line += ", score " + std::to_string(score);
    call.report.Line(line);
    call.report.Field("page", page);
    if (scored) call.report.Field("score", score);
    return 0;
}

} // namespace

int RunFinger(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    const auto pageText = args.Value("page");
    const auto firstText = args.Value("first");
    const auto pagesText = args.Value("pages");
    const auto timeoutText = args.Value("timeout");
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (!action || (*action != "enrol" && *action != "search" && *action != "clear"))
        return call.report.Usage("say enrol, search or clear", kUsage);
    const bool enrol = *action == "enrol";
    const bool search = *action == "search";
    if (!enrol && pageText) return call.report.Usage("--page is for enrol", kUsage);
    if (!search && (firstText || pagesText))
        return call.report.Usage("--first and --pages are for search", kUsage);
    if (*action == "clear" && timeoutText)
        return call.report.Usage("--timeout is for enrol and search", kUsage);
    int64_t page = 0, first = 0, pages = 1000, timeout = 20;
    if (enrol && (!pageText || !ParseInt(*pageText, 0, 0xFFFF, page)))
        return call.report.Usage("give --page N (0-65535)", kUsage);
    if (firstText && !ParseInt(*firstText, 0, 0xFFFF, first))
        return call.report.Usage("--first takes 0-65535", kUsage);
    if (pagesText && !ParseInt(*pagesText, 1, 0xFFFF, pages))
        return call.report.Usage("--pages takes 1-65535", kUsage);
    if (timeoutText && !ParseInt(*timeoutText, 1, 600, timeout))
        return call.report.Usage("--timeout takes 1-600 seconds", kUsage);

    if (int rc = call.terminal.Open(call.global, Terminal::Line::Serial, call.report)) return rc;
    VelkSession* const session = call.terminal.Session();
    Sensor sensor(call, static_cast<int>(timeout));
    if (enrol) return Enrol(call, sensor, static_cast<int32_t>(page));
    if (search)
        return Search(call, sensor, static_cast<int32_t>(first), static_cast<int32_t>(pages));
    if (int rc = sensor.Step("emptying the library",
                             VelkSessionClearImage(session, call.global.address)))
        return rc;
    call.report.Line("template library emptied");
    return 0;
}

} // namespace velk::cli
