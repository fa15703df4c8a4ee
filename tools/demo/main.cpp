// velkdemo: the library driving a simulated card terminal over a
// pseudo-terminal, end to end. It starts the simulator, opens a serial
// session bound to a host window, shows raw bytes going both ways, then runs
// every card, purse, light and beeper command, a card's issuing life cycle,
// the fingerprint module and the cipher, printing each request and reply
// frame and its result code, including a few refusals. Then the same terminal
// over TCP in a network session (network_session.cpp). Last, server mode: the
// simulator calls the host over loopback (server_demo.cpp). Exit code 0 when
// every step gave the result expected of it.
//
// The library is used only through its public header. The serial session
// runs with reply assembly and frame-end delivery on (fast_serial.cpp): the
// library assembles the replies; the host only watches the bytes, with the
// frame assembler of velk_host, to show the frames.
#include "bare_options.h"
#include "card_life_cycle.h"
#include "demo_util.h"
#include "fast_serial.h"
#include "finger_cipher.h"
#include "frame_assembler.h"
#include "frame_text.h"
#include "network_session.h"
#include "reply_router.h"
#include "server_demo.h"
#include "simulator.h"
#include "velk100.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using velk::host::ReplyRouter;
using velk::termsim::Faults;
using velk::termsim::Simulator;
using velk::termsim::Terminal;

namespace {

using Bytes = std::vector<uint8_t>;

// Terminal address used by every command in this file.
constexpr int32_t kAddress = 1;
// The key the card's sectors answer to before sector 1's trailer is rewritten; after that, sector
// 1 takes only kKeyA and kKeyB.
const uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kKeyB[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
// No sector is ever given this key, so presenting it draws refusals.
const uint8_t kWrongKey[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
// Selectors passed as the third argument of keyed card calls, choosing whether the key is
// presented as key A or key B.
constexpr int32_t kUseKeyA = 0;
constexpr int32_t kUseKeyB = 1;

// What the host window saw: raw chunks, reply frames handed to the session,
// frames the terminal sent on its own.
struct Host {
    VelkWnd wnd = 0;
    ReplyRouter* router = nullptr;
    // Set in main from SwitchOnFastSerial's result; when false, the router is bypassed and watcher
    // only splits the bytes into frames for display.
    bool routeReplies = true; // false: the library assembles the replies itself
    velk::host::FrameAssembler watcher;
    std::vector<Bytes> chunks;
    // Cleared at the start of each Demo::Step, so "(none)" means no reply frame arrived during
    // that step.
    Bytes lastReply;
    std::vector<Bytes> terminalFrames;
};

// Called by the router and by the watcher path alike: frames the terminal sent on its own are kept
// in order, and any other frame replaces lastReply.
void OnFrame(const uint8_t* frame, size_t size, ReplyRouter::Route route, void* context) {
    auto* host = static_cast<Host*>(context);
    if (route == ReplyRouter::Route::TerminalInitiated) {
        host->terminalFrames.emplace_back(frame, frame + size);
    } else {
        host->lastReply.assign(frame, frame + size);
    }
}

intptr_t HostProc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* context) {
    // Only WM_HOST_DATA carries a block; other messages return at once and nothing is freed for
    // them.
    if (msg != WM_HOST_DATA) return 0;
    auto* host = static_cast<Host*>(context);
    const auto* block = reinterpret_cast<const uint8_t*>(lParam);
    // A null block is not recorded but still reaches the free call below.
    if (block != nullptr) {
        host->chunks.emplace_back(block, block + wParam);
        if (host->routeReplies) {
            host->router->OnHostData(block, wParam);
        } else {
            host->watcher.Feed(block, wParam, [host](const uint8_t* f, size_t size) {
                // Frames with command 0x03, 0x19 or 0x34-0x36 at offset 6 count as the terminal's
                // own; every other frame is taken as a reply.
                const bool own = f[6] == 0x03 || f[6] == 0x19 || (f[6] >= 0x34 && f[6] <= 0x36);
                OnFrame(f, size,
                        own ? ReplyRouter::Route::TerminalInitiated : ReplyRouter::Route::NotPosted,
                        host);
            });
        }
    }
    // The block is copied before this point, so nothing keeps the pointer after it is freed.
    VelkLocalFree(reinterpret_cast<void*>(lParam));
    return 0;
}

// The simulator tells what the terminal does on its own thread; its lines are
// kept and printed after each step so the output reads in order.
struct TerminalLog {
    std::mutex mu;
    std::vector<std::string> lines;
    // Called on the simulator's thread, hence the lock; lines wait until Flush on the main thread
    // prints them.
    static void Print(const char* line, void* context) {
        auto* log = static_cast<TerminalLog*>(context);
        std::lock_guard lock(log->mu);
        log->lines.emplace_back(line);
    }
    // Prints and empties under the same lock, so a line added while printing waits for the next
    // flush.
    void Flush() {
        std::lock_guard lock(mu);
        for (const auto& l : lines)
            std::printf("      terminal: %s\n", l.c_str());
        lines.clear();
    }
};

// Runs and reports the serial steps; failures_ counts every missed result or failed check, and
// main adds the count after all serial parts, the card life cycle included.
class Demo {
  public:
    Demo(Simulator& sim, Host& host, TerminalLog& log) : sim_(sim), host_(host), log_(log) {}

    // Runs one command and checks its result code.
    template <class F> int32_t Step(const char* what, int32_t expected, F&& call) {
        host_.lastReply.clear();
        // The simulator's frame count before and after the call shows whether anything was sent,
        // so no stale request is printed for a call that sent nothing.
        const uint64_t before = sim_.FramesReceived();
        const auto start = std::chrono::steady_clock::now();
        const int32_t r = call();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        Pump(5); // let the terminal's report and any stray bytes in
        std::printf("%-52s result %d %7.2f ms%s\n", what, r, ms,
                    r == expected ? "" : "  <-- UNEXPECTED");
        if (sim_.FramesReceived() != before)
            std::printf("      request  %s\n", RequestText(sim_.LastRequest()).c_str());
        std::printf("      reply    %s\n",
                    host_.lastReply.empty() ? "(none)" : Hex(host_.lastReply).c_str());
        log_.Flush();
        Check(r == expected);
        return r;
    }
    void Check(bool ok, const char* what = nullptr) {
        if (ok) return;
        ++failures_;
        if (what) std::printf("      <-- UNEXPECTED: %s\n", what);
    }
    int Failures() const { return failures_; }

  private:
    Simulator& sim_;
    Host& host_;
    TerminalLog& log_;
    int failures_ = 0;
};

// Sends a hand-built frame past the library, so its reply reaches the host only as WM_HOST_DATA
// chunks; then has the simulator send a real-time record, which is decoded and answered with the
// library's frame helpers.
void RawBytes(Demo& demo, Host& host, Simulator& sim, TerminalLog& log) {
    std::printf("\n== Raw bytes: WriteCommData out, WM_HOST_DATA in ==\n");
    const Bytes request = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x11, 0x11, 0x00}; // beeper on
    host.chunks.clear();
    // WriteCommData is expected to return 1, and the check below also needs at least one chunk
    // back within the 300 ms pump.
    const int32_t queued = WriteCommData(request.data(), static_cast<int32_t>(request.size()));
    std::printf("out  %s  (WriteCommData -> %d)\n", Hex(request).c_str(), queued);
    Pump(300);
    for (const auto& c : host.chunks)
        std::printf("in   %s  (WM_HOST_DATA, %zu bytes)\n", Hex(c).c_str(), c.size());
    log.Flush();
    demo.Check(queued == 1 && !host.chunks.empty(), "raw request and reply");
    // Switches off, through the library, the beeper the raw frame switched on.
    demo.Step("CloseBeep, now through the library", VELK_OK, [] { return CloseBeep(kAddress); });

    std::printf("\n== A real-time record the terminal sends on its own ==\n");
    host.terminalFrames.clear();
    sim.SendRealTimeRecord();
    Pump(300);
    demo.Check(host.terminalFrames.size() == 1, "one record frame");
    // Without the record frame the decoding below has nothing to read, so this part ends here.
    if (host.terminalFrames.empty()) return;
    Bytes frame = host.terminalFrames.front();
    std::printf("in   %s\n", Hex(frame).c_str());
    // Room for two 28-byte records, though one is expected.
    uint8_t records[28 * 2] = {};
    int32_t count = 0;
    const int32_t r =
        GetRealTimeRecord(frame.data(), static_cast<int32_t>(frame.size()), records, &count);
    std::printf("GetRealTimeRecord -> result %d, %d record(s): %s\n", r, count,
                Hex(records, 28).c_str());
    demo.Check(r == VELK_OK && count == 1, "record decoded");
    // Eight spare bytes let PackResponseByte build its answer in the frame's own buffer; size goes
    // in as the buffer's size and is expected back as the answer's length, 10.
    frame.resize(frame.size() + 8);
    int32_t size = static_cast<int32_t>(frame.size());
    const uint8_t ack[1] = {0x00};
    const int32_t p = PackResponseByte(frame.data(), &size, ack, 1);
    std::printf("PackResponseByte  -> result %d, answer %s\n", p, Hex(frame.data(), size).c_str());
    demo.Check(p == VELK_OK && size == 10, "answer built");
}

// Writes and reads a block and a sector under the transport key, runs a purse, re-keys sector 1,
// then draws refusals, some with the card taken off; later steps rely on the card state the
// earlier ones leave.
void CardCommands(Demo& demo, Simulator& sim) {
    std::printf("\n== Card ==\n");
    uint8_t sn[6] = {};
    if (demo.Step("ReadCardSN", VELK_OK, [&] { return ReadCardSN(kAddress, sn); }) == VELK_OK)
        std::printf("      serial number %s\n", Hex(sn, 6).c_str());

    uint8_t block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<uint8_t>(0x30 + i);
    uint8_t back[48] = {};
    // Block 4 is the block the sector 1 steps below read and write again once the new keys are in
    // place.
    demo.Step("WriteBlockData block 4, transport key A", VELK_OK,
              [&] { return WriteBlockData(kAddress, 4, kUseKeyA, kTransportKey, block); });
    demo.Step("ReadBlockData block 4, transport key A", VELK_OK,
              [&] { return ReadBlockData(kAddress, 4, kUseKeyA, kTransportKey, back); });
    demo.Check(std::memcmp(block, back, 16) == 0, "block 4 reads back as written");

    uint8_t sector[48];
    for (int i = 0; i < 48; ++i)
        sector[i] = static_cast<uint8_t>(i);
    demo.Step("WriteSectorData sector 2", VELK_OK,
              [&] { return WriteSectorData(kAddress, 2, kUseKeyA, kTransportKey, sector); });
    // back has 48 bytes, room for a sector of three 16-byte blocks.
    demo.Step("ReadSectorData sector 2", VELK_OK,
              [&] { return ReadSectorData(kAddress, 2, kUseKeyA, kTransportKey, back); });
    demo.Check(std::memcmp(sector, back, 48) == 0, "sector 2 reads back as written");

    std::printf("\n== Purse on block 5 ==\n");
    demo.Step("InitBurse block 5 with 1000", VELK_OK,
              [&] { return InitBurse(kAddress, 5, kUseKeyA, kTransportKey, 1000); });
    demo.Step("AddCash 250", VELK_OK,
              [&] { return AddCash(kAddress, 5, kUseKeyA, kTransportKey, 250); });
    demo.Step("DecCash 100", VELK_OK,
              [&] { return DecCash(kAddress, 5, kUseKeyA, kTransportKey, 100); });
    // 1000 + 250 - 100 = 1150; the first four bytes of block 5 are read as a native int32_t and
    // must hold that value.
    if (demo.Step("ReadBlockData block 5", VELK_OK, [&] {
            return ReadBlockData(kAddress, 5, kUseKeyA, kTransportKey, back);
        }) == VELK_OK) {
        int32_t value = 0;
        std::memcpy(&value, back, 4);
        std::printf("      purse holds %d\n", value);
        demo.Check(value == 1150, "purse value 1150");
    }
    // Block 6 was never set up with InitBurse, so AddCash on it is expected to be refused.
    demo.Step("AddCash on block 6 (not a value block): refused", VELK_REFUSED,
              [&] { return AddCash(kAddress, 6, kUseKeyA, kTransportKey, 1); });

    std::printf("\n== Sector 1 trailer: own keys, data written with key B only ==\n");
    // Trailer as built here: key A in bytes 0-5, the four access bytes in 6-9, key B in 10-15.
    uint8_t trailer[16];
    std::memcpy(trailer, kKeyA, 6);
    const uint8_t access[4] = {0x08, 0x77, 0x8F, 0x69};
    std::memcpy(trailer + 6, access, 4);
    std::memcpy(trailer + 10, kKeyB, 6);
    // Written with the transport key; from here on every sector 1 step must present kKeyA or
    // kKeyB.
    demo.Step("WriteSectorKey sector 1", VELK_OK,
              [&] { return WriteSectorKey(kAddress, 1, kUseKeyA, kTransportKey, trailer); });
    demo.Step("ReadBlockData block 4 with the new key A", VELK_OK,
              [&] { return ReadBlockData(kAddress, 4, kUseKeyA, kKeyA, back); });
    // With the access bytes written above, key A is expected to read block 4 but not write it,
    // while key B writes it.
    demo.Step("WriteBlockData block 4 with key A: refused", VELK_REFUSED,
              [&] { return WriteBlockData(kAddress, 4, kUseKeyA, kKeyA, block); });
    demo.Step("WriteBlockData block 4 with key B", VELK_OK,
              [&] { return WriteBlockData(kAddress, 4, kUseKeyB, kKeyB, block); });

    std::printf("\n== Refusals ==\n");
    demo.Step("WriteBlockData block 8 with a wrong key", VELK_REFUSED,
              [&] { return WriteBlockData(kAddress, 8, kUseKeyA, kWrongKey, block); });
    // The wrong-key read is expected as VELK_BAD_LENGTH, the label says because the terminal
    // answers with a bare status.
    demo.Step("ReadBlockData block 8 with a wrong key (bare status)", VELK_BAD_LENGTH,
              [&] { return ReadBlockData(kAddress, 8, kUseKeyA, kWrongKey, back); });
    // Without a card the two commands are expected to fail differently: ReadCardSN with
    // VELK_BAD_LENGTH, WriteBlockData with VELK_REFUSED.
    sim.SetCardPresent(false);
    std::printf("(card taken off the reader)\n");
    demo.Step("ReadCardSN without a card", VELK_BAD_LENGTH,
              [&] { return ReadCardSN(kAddress, sn); });
    demo.Step("WriteBlockData without a card", VELK_REFUSED,
              [&] { return WriteBlockData(kAddress, 4, kUseKeyB, kKeyB, block); });
    // The card goes back so later parts find it, and the ReadCardSN after it confirms that.
    sim.SetCardPresent(true);
    std::printf("(card put back)\n");
    demo.Step("ReadCardSN", VELK_OK, [&] { return ReadCardSN(kAddress, sn); });
}

void LightAndBeeper(Demo& demo, Simulator& sim) {
    std::printf("\n== Light and beeper ==\n");
    // Prints the simulator's own light and beeper state, read inside WithTerminal, as a check
    // beside the library's result codes.
    auto state = [&] {
        sim.WithTerminal([](Terminal& t) {
            std::printf("      light %s, beeper %s\n", t.LedOn() ? "on" : "off",
                        t.BeepOn() ? "on" : "off");
        });
    };
    demo.Step("OpenLed", VELK_OK, [] { return OpenLed(kAddress); });
    demo.Step("OpenBeep", VELK_OK, [] { return OpenBeep(kAddress); });
    state();
    demo.Step("CloseBeep", VELK_OK, [] { return CloseBeep(kAddress); });
    demo.Step("CloseLed", VELK_OK, [] { return CloseLed(kAddress); });
    state();
    // WithTerminal hands back the lambda's result, so the check reads both outputs directly.
    demo.Check(!sim.WithTerminal([](Terminal& t) { return t.LedOn() || t.BeepOn(); }),
               "light and beeper off");
}

// Each SetFaults call passes a new Faults with only the named fields set; ClearFaults ends the
// misbehaviour, but the 300 ms wait time stays until SetWaitTime is called again.
void AwkwardTerminal(Demo& demo, Simulator& sim, Host& host) {
    std::printf("\n== An awkward terminal ==\n");
    // Cleared so the count below sees only the record sent ahead of the reply.
    host.terminalFrames.clear();
    sim.SetFaults({.unsolicitedFirst = true});
    demo.Step("OpenLed, a record arrives before the reply", VELK_OK,
              [] { return OpenLed(kAddress); });
    demo.Check(host.terminalFrames.size() == 1, "the record went to the host");
    sim.SetFaults({.splitPieces = 3, .splitGapMs = 20});
    demo.Step("CloseLed, reply in three pieces", VELK_OK, [] { return CloseLed(kAddress); });
    sim.SetFaults({.replyCommand = 0x40});
    // A reply carrying command 0x40 instead of the one sent is expected as VELK_OTHER_REPLY.
    demo.Step("OpenBeep, reply to another command", VELK_OTHER_REPLY,
              [] { return OpenBeep(kAddress); });
    sim.SetFaults({.silent = true});
    // Shortens the wait so the silent step ends after about 300 ms instead of a second.
    SetWaitTime(300);
    demo.Step("CloseBeep, no reply within 300 ms", VELK_NO_REPLY,
              [] { return CloseBeep(kAddress); });
    sim.ClearFaults();
}

const char kUsage[] =
    "usage: velkdemo\n"
    "Runs the library against a simulated terminal on a pseudo-terminal and prints every\n"
    "request, reply and result code. Exit status 0 when every step behaved as expected.\n";

} // namespace

int main(int argc, char** argv) {
    // A negative rc means the program should run; otherwise rc is the exit code to return at once.
    if (const int rc = velk::tools::CheckBareOptions(argc, argv, kUsage); rc >= 0) return rc;
    TerminalLog log;
    Simulator sim;
    // The simulator hands its terminal lines to log from its own thread; they are printed at each
    // step's flush.
    sim.SetPrinter(&TerminalLog::Print, &log);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "velkdemo: cannot start the terminal simulator: %s\n", error.c_str());
        return 1;
    }
    Host host;
    // The window procedure gets &host as context, and router and host are wired to each other
    // before any session opens.
    host.wnd = VelkCreateWindow(&HostProc, &host);
    ReplyRouter router(host.wnd);
    router.SetFrameHandler(&OnFrame, &host);
    host.router = &router;

    char version[32] = {};
    GetDllVersion(version);
    std::printf("%s, terminal %d on %s\n", version, kAddress, sim.LinePath().c_str());
    int failures = 0;
    // Mode 0 opens the serial session here; the network session later opens mode 1 on the same
    // window.
    if (OpenVelk(host.wnd, 0) != 1) {
        std::fprintf(stderr, "velkdemo: OpenVelk failed\n");
        return 1;
    }
    // A failed StartComm counts once and skips every serial part, but the network and server parts
    // still run.
    if (StartComm(sim.LinePath().c_str(), "115200,n,8,0") != 1) {
        std::fprintf(stderr, "velkdemo: StartComm failed\n");
        ++failures;
    } else {
        SetWaitTime(1000);
        // When either option is refused, the host routes replies itself through ReplyRouter, and
        // that counts as a failure.
        host.routeReplies = !SwitchOnFastSerial();
        if (host.routeReplies) ++failures;
        Demo demo(sim, host, log);
        RawBytes(demo, host, sim, log);
        CardCommands(demo, sim);
        LightAndBeeper(demo, sim);
        // CardLifeCycle reaches Demo only through DemoHooks; the lambdas capture demo by reference
        // and are used only within this call.
        CardLifeCycle(sim, {[&](const char* w, int32_t e, std::function<int32_t()> c) {
                                return demo.Step(w, e, c);
                            },
                            [&](bool ok, const char* w) { demo.Check(ok, w); }});
        AwkwardTerminal(demo, sim, host);
        // host.terminalFrames, which OnFrame fills, is where the fingerprint part collects the
        // upload frames.
        failures += RunFingerprintAndCipher(sim, host.terminalFrames, [&log] { log.Flush(); });
        // demo's count is added after all serial parts that ran through it.
        failures += demo.Failures();
        StopComm();
    }
    // The serial session is closed before the network session opens on the same window.
    CloseVelk();
    failures += RunNetworkSession(sim, host.wnd, [&] { log.Flush(); });
    // Dispatches what is still queued for the window before it is destroyed.
    VelkPumpMessages();
    VelkDestroyWindow(host.wnd);
    sim.Stop();
    // The server demo runs last, with neither the simulator nor the window passed to it.
    failures += ServerModeDemo();
    std::printf("\n%s\n", failures == 0 ? "Everything behaved as expected."
                                        : "Some steps did not behave as expected.");
    return failures == 0 ? 0 : 1;
}
