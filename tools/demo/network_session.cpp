/*
 * Repeats the demo over a TCP session: the simulator listens on a loopback port, the library opens
 * in mode 1 and connects, and NetDemo runs configuration, list, record and refusal steps in that
 * order on one connection. Each step prints the request and the simulator's last TCP reply only
 * when the simulator's frame count moved, and "(nothing sent)" otherwise. Refusals ends by
 * disconnecting, so it has to come last. The returned count is the number of unexpected results
 * and failed checks.
 */
#include "network_session.h"
#include "demo_util.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using velk::termsim::Simulator;
using velk::termsim::Terminal;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kAddress = 1;
constexpr size_t kHexShown = 40; // longer frames are shown by their first bytes

// Long frames are shown by their first bytes and their size.
std::string Shown(const Bytes& b) {
    std::string s = Hex(b.data(), b.size(), kHexShown);
    // Example: a 45-byte frame shows its first 40 bytes, then " ..." and " (45 bytes)".
    if (b.size() > kHexShown) s += " (" + std::to_string(b.size()) + " bytes)";
    return s;
}

class NetDemo {
  public:
    NetDemo(Simulator& sim, const std::function<void()>& flushLog) : sim_(sim), flush_(flushLog) {}

    // Unlike the serial steps, nothing is timed or pumped here, and the reply comes from the
    // simulator rather than the host window.
    template <class F> int32_t Step(const char* what, int32_t expected, F&& call) {
        const uint64_t before = sim_.FramesReceived();
        const int32_t r = call();
        std::printf("%-58s result %d%s\n", what, r, r == expected ? "" : "  <-- UNEXPECTED");
        if (sim_.FramesReceived() != before) {
            std::printf("      request  %s\n", Shown(sim_.LastRequest()).c_str());
            // Read only when this step sent a frame.
            const Bytes reply = sim_.LastTcpReply();
            std::printf("      reply    %s\n", reply.empty() ? "(none)" : Shown(reply).c_str());
        } else {
            std::printf("      (nothing sent)\n");
        }
        flush_();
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
    const std::function<void()>& flush_;
    int failures_ = 0;
};

void Configuration(NetDemo& demo) {
    std::printf("\n== Configuration, clock and identity over TCP ==\n");
    uint8_t test[8] = {};
    if (demo.Step("ComminateTest", VELK_OK, [&] { return ComminateTest(kAddress, test); }) ==
        VELK_OK)
        std::printf("      answer %s\n", Hex(test, sizeof test).c_str());
    // The 23-byte block is read, changed in byte 3 and written back, so the second read can be
    // compared with it byte for byte.
    uint8_t param[23] = {};
    demo.Step("GetTerminalParam", VELK_OK, [&] { return GetTerminalParam(kAddress, param); });
    param[3] = 0x0A; // a changed value, written back
    demo.Step("ConfigTerminalParam, the block with byte 3 changed", VELK_OK,
              [&] { return ConfigTerminalParam(kAddress, param); });
    uint8_t back[23] = {};
    demo.Step("GetTerminalParam again", VELK_OK, [&] { return GetTerminalParam(kAddress, back); });
    demo.Check(std::memcmp(param, back, sizeof param) == 0, "the block reads back as written");
    const uint16_t interval = 3;
    demo.Step("SetCardInterval 3", VELK_OK, [&] { return SetCardInterval(kAddress, &interval); });
    const uint8_t clock[7] = {0x20, 0x25, 0x03, 0x14, 0x09, 0x30, 0x00}; // BCD
    demo.Step("SetTerminalTime 2025-03-14 09:30:00", VELK_OK,
              [&] { return SetTerminalTime(kAddress, clock); });
    // The bytes after the ten letters stay zero, filling the 16-byte title.
    const uint8_t title[16] = {'F', 'r', 'o', 'n', 't', ' ', 'd', 'o', 'o', 'r'};
    demo.Step("SetLCDTitle \"Front door\"", VELK_OK, [&] { return SetLCDTitle(kAddress, title); });
    uint8_t sn[64] = {};
    // The first 8 bytes are printed as a fixed-width field and the rest as text ended by the
    // zeroed buffer.
    if (demo.Step("GetTerminalSN", VELK_OK, [&] { return GetTerminalSN(kAddress, sn); }) == VELK_OK)
        std::printf("      serial number \"%.8s\", \"%s\"\n", reinterpret_cast<char*>(sn),
                    reinterpret_cast<char*>(sn + 8));
}

void CardList(NetDemo& demo) {
    std::printf("\n== Black and white list ==\n");
    // Three IC entries: card number (4 bytes), then 1 black or 2 white.
    const Bytes block = {3,    0,    0,    0,    0,    0,    0,    0,    0x11, 0x22, 0x33, 0x44,
                         0x01, 0x55, 0x66, 0x77, 0x88, 0x02, 0x99, 0xAA, 0xBB, 0xCC, 0x02};
    // Layout as this block and the refusal below use it: an 8-byte header whose first byte is the
    // entry count, then 5 bytes per entry, so 3 entries make 8 + 15 = 23 bytes.
    demo.Step("DownLoadIcBlackOrWhite, 3 entries", VELK_OK,
              [&] { return DownLoadIcBlackOrWhite(kAddress, block.data()); });
    uint32_t count = 0;
    demo.Step("GetBlackOrWhiteCount", VELK_OK,
              [&] { return GetBlackOrWhiteCount(kAddress, &count); });
    std::printf("      %u entries listed\n", count);
    demo.Check(count == 3, "three entries");
    uint8_t flag = 0;
    // 0x44332211 is the first entry's card bytes 11 22 33 44 taken low byte first, and that entry
    // carries flag 1.
    demo.Step("CardIsBlackOrWhite 0x44332211", VELK_OK,
              [&] { return CardIsBlackOrWhite(kAddress, 0x44332211, &flag); });
    std::printf("      flag %u (1 black)\n", flag);
    demo.Check(flag == 1, "black");
    // This number matches no entry; the call is still expected to succeed, with flag 0.
    demo.Step("CardIsBlackOrWhite 0x01020304", VELK_OK,
              [&] { return CardIsBlackOrWhite(kAddress, 0x01020304, &flag); });
    std::printf("      flag %u (not listed)\n", flag);
    demo.Check(flag == 0, "not listed");
}

void Records(NetDemo& demo, Simulator& sim) {
    std::printf("\n== Stored records ==\n");
    // Records go straight into the simulator's store, each with the current card's serial number
    // and the terminal's clock.
    sim.WithTerminal([](Terminal& t) {
        const auto uid = t.Card().SerialNumber();
        for (int i = 0; i < 3; ++i)
            t.Records().AddSwipe(uid.data(), t.Settings().clock.data());
    });
    std::printf("(three cards swiped at the terminal)\n");
    uint8_t records[20 * 28] = {};
    // count goes in as the most records to fetch and is expected back as the number fetched, 3
    // here; the buffer holds 20 of 28 bytes.
    int32_t count = 20;
    demo.Step("RecvRecord, up to 20", VELK_OK,
              [&] { return RecvRecord(kAddress, &count, records, sizeof records); });
    for (int32_t i = 0; i < count; ++i)
        std::printf("      record %d  %s\n", i + 1, Hex(records + 28 * i, 28).c_str());
    demo.Check(count == 3, "three records");
    // Afterwards the next RecvRecord is expected to report nothing left as VELK_RECORD_OUTCOME.
    demo.Step("DeleteRecord 3", VELK_OK, [&] { return DeleteRecord(kAddress, 3); });
    // Reset because the previous call left 3 in it.
    count = 20;
    demo.Step("RecvRecord: nothing left (128)", VELK_RECORD_OUTCOME,
              [&] { return RecvRecord(kAddress, &count, records, sizeof records); });
}

void Refusals(NetDemo& demo, Simulator& sim) {
    std::printf("\n== Refusals ==\n");
    // 197 entries need 8 + 5 * 197 = 993 bytes, which the step expects to be refused as
    // VELK_OUT_OF_RANGE.
    Bytes tooMany(8 + 5 * 197, 0);
    tooMany[0] = 197;
    demo.Step("DownLoadIcBlackOrWhite, 197 entries (too many for a frame)", VELK_OUT_OF_RANGE,
              [&] { return DownLoadIcBlackOrWhite(kAddress, tooMany.data()); });
    // Asking for 21 records is expected to be out of range; the buffer has room for only one.
    int32_t count = 21;
    uint8_t records[28] = {};
    demo.Step("RecvRecord, 21 records asked", VELK_OUT_OF_RANGE,
              [&] { return RecvRecord(kAddress, &count, records, sizeof records); });
    // The terminal is made to answer with status 1, which the library is expected to report as
    // VELK_REFUSED.
    sim.SetFaults({.forcedStatus = 1});
    demo.Step("SetAccessMode, the terminal refuses", VELK_REFUSED,
              [] { return SetAccessMode(kAddress, 1); });
    // A closed connection instead of a reply is expected as VELK_OTHER_REPLY, not VELK_NO_REPLY.
    sim.SetFaults({.closeInstead = true});
    demo.Step("InitTerminal, the terminal closes the connection", VELK_OTHER_REPLY,
              [] { return InitTerminal(kAddress); });
    sim.ClearFaults();
    // With the connection gone, the next command is expected to return VELK_NO_REPLY.
    DisConnectTcpTerminal();
    std::printf("DisConnectTcpTerminal\n");
    demo.Step("SetAddress without a connection", VELK_NO_REPLY,
              [] { return SetAddress(kAddress, 2); });
}

} // namespace

int RunNetworkSession(Simulator& sim, VelkWnd host, const std::function<void()>& flushLog) {
    std::printf("\n== Network session: TCP to the terminal on 127.0.0.1 ==\n");
    std::string error;
    // Port 0 lets the simulator's listener take any free port; TcpPort gives the one it got.
    if (!sim.StartTcp(0, &error)) {
        std::printf("cannot listen for the terminal: %s  <-- UNEXPECTED\n", error.c_str());
        return 1;
    }
    // Mode 1 opens the network session on the window the serial session used.
    if (OpenVelk(host, 1) != 1) {
        std::printf("OpenVelk(host, 1) failed  <-- UNEXPECTED\n");
        return 1;
    }
    SetWaitTime(1000);
    const int32_t connected = ConnectTcpTerminal("127.0.0.1", sim.TcpPort());
    std::printf("OpenVelk(host, 1), ConnectTcpTerminal(\"127.0.0.1\", %u) -> %d\n", sim.TcpPort(),
                connected);
    NetDemo demo(sim, flushLog);
    demo.Check(connected == 1, "connected");
    // When the connection fails, every part is skipped and only the connection check counts.
    if (connected == 1) {
        Configuration(demo);
        CardList(demo);
        Records(demo, sim);
        Refusals(demo, sim);
    }
    // Closing and then pumping lets the window's pending messages drain before main destroys it.
    CloseVelk();
    VelkPumpMessages();
    return demo.Failures();
}
