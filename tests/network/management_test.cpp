// Records, lists and configuration over TCP: the edge cases of counts, sizes,
// short replies and null arguments, and frames byte for byte.
#include "frames/frame.h"
#include "net_rig.h"
#include "session/datagram.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

using velk::termsim::Reply;
using velk::termsim::Request;
using velk::termsim::Terminal;
using velk::test::Bytes;
using velk::test::Frame;
using velk::test::RawPeer;

namespace {

// Address every call in this file goes to. The rig's Frame builds its frames for address 1, so
// expected frames match the sent ones only while this stays 1.
constexpr int32_t kAddr = 1;
using RecordTest = velk::test::NetTest;
using ListTest = velk::test::NetTest;
using ConfigTest = velk::test::NetTest;

// Makes the terminal answer command with exactly these payload bytes.
void AnswerWith(velk::termsim::Simulator& sim, uint8_t command, const Bytes& payload) {
    sim.WithTerminal([&](Terminal& t) {
        // The payload is captured by value, so the handler keeps its own copy after the caller's
        // Bytes is gone. It replaces the terminal's handler for that command until ResetTerminal
        // registers the standard commands again.
        t.Register(command, [payload](Terminal&, const Request&, Reply& r) {
            r.Append(payload.data(), payload.size());
        });
    });
}

// Adds n swipes of the same card, each stamped with the terminal's current clock; an n of zero or
// less adds none.
void AddRecords(velk::termsim::Simulator& sim, int n) {
    sim.WithTerminal([n](Terminal& t) {
        const uint8_t uid[4] = {0x1A, 0x2B, 0x3C, 0x4D};
        for (int i = 0; i < n; ++i)
            t.Records().AddSwipe(uid, t.Settings().clock.data());
    });
}

// Header: count n little-endian in bytes 0-3, bytes 4-7 zero. Then n entries, each byte holding
// the low byte of its offset. For n=2 and entryBytes=5 the block is 18 bytes starting 02 00 00 00.
// A negative n gets no entries but keeps its bytes in the header.
Bytes ListBlock(int32_t n, size_t entryBytes) {
    Bytes b(8 + (n > 0 ? static_cast<size_t>(n) * entryBytes : 0), 0);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
    for (size_t i = 8; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

// Three stored records fill exactly 84 bytes, so each is 28. A buffer of 83 must fail without
// copying, and 85 reply bytes still count as three whole records.
TEST_F(RecordTest, CountsAndBufferSizes) {
    AddRecords(rig->sim, 3);
    uint8_t buf[600];
    int32_t count = 20;
    ASSERT_EQ(RecvRecord(kAddr, &count, buf, 84), VELK_OK) << "84 bytes is just enough";
    EXPECT_EQ(count, 3);
    Bytes stored(84);
    // Peeking the same three records from the store gives the bytes the reply should have carried.
    rig->sim.WithTerminal([&](Terminal& t) { t.Records().Peek(3, stored.data(), 84); });
    EXPECT_EQ(Bytes(buf, buf + 84), stored);

    // Fill with 0xEE so that any byte written on failure shows.
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    count = 20;
    EXPECT_EQ(RecvRecord(kAddr, &count, buf, 83), VELK_BUFFER_SMALL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buf[0], 0xEE) << "nothing copied";
    EXPECT_EQ(Re_RecvRecord(kAddr, 3, buf, 83), VELK_BUFFER_SMALL);
    EXPECT_EQ(Re_RecvRecord(kAddr, 3, buf, 84), VELK_RECORD_OUTCOME);

    // 85 data bytes: all copied, three whole records counted.
    AnswerWith(rig->sim, 0x01, Bytes(85, 0x07));
    count = 20;
    EXPECT_EQ(RecvRecord(kAddr, &count, buf, sizeof buf), VELK_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buf[84], 0x07);
}

TEST_F(RecordTest, NoRecordsAndCountsOutOfRange) {
    uint8_t buf[600];
    int32_t count = 5;
    // With an empty store the reply is the no-records outcome and the count is zeroed.
    EXPECT_EQ(RecvRecord(kAddr, &count, buf, sizeof buf), VELK_RECORD_OUTCOME);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Re_RecvRecord(kAddr, 1, buf, sizeof buf), VELK_OK);

    // The frame counter taken here shows that each argument check below fails before anything goes
    // on the wire.
    const uint64_t before = rig->sim.FramesReceived();
    // 21 is rejected, while 20 passes in the test above.
    count = 21;
    EXPECT_EQ(RecvRecord(kAddr, &count, buf, sizeof buf), VELK_OUT_OF_RANGE);
    EXPECT_EQ(count, 21) << "left as it was";
    EXPECT_EQ(DeleteRecord(kAddr, 21), VELK_OUT_OF_RANGE);
    EXPECT_EQ(RecvRecord(kAddr, nullptr, buf, sizeof buf), VELK_OUT_OF_RANGE);
    EXPECT_EQ(RecvRecord(kAddr, &count, nullptr, sizeof buf), VELK_OUT_OF_RANGE);
    EXPECT_EQ(Re_RecvRecord(kAddr, 1, nullptr, 10), VELK_OUT_OF_RANGE);
    EXPECT_EQ(rig->sim.FramesReceived(), before) << "nothing sent";

    // A negative count passes the range test and goes as its low 16 bits.
    count = -1;
    // The result is not checked: only the frame sent matters, command 0x01 with payload FF FF.
    RecvRecord(kAddr, &count, buf, sizeof buf);
    EXPECT_EQ(rig->sim.LastRequest(), Frame(0x01, {0xFF, 0xFF}));
}

TEST_F(RecordTest, DeleteAndClearActOnTheStore) {
    AddRecords(rig->sim, 5);
    auto stored = [] {
        return rig->sim.WithTerminal([](Terminal& t) { return t.Records().Size(); });
    };
    // Deleting 2 of 5 stored records leaves 3.
    EXPECT_EQ(DeleteRecord(kAddr, 2), VELK_OK);
    EXPECT_EQ(stored(), 3u);
    // A forced non-zero status makes the terminal refuse, and the session keeps that result as
    // well.
    rig->sim.SetFaults({.forcedStatus = 1});
    EXPECT_EQ(ClearRecord(kAddr), VELK_REFUSED);
    EXPECT_EQ(velk::g_pSession->Result(), VELK_REFUSED);
    rig->sim.ClearFaults();
    EXPECT_EQ(ClearRecord(kAddr), VELK_OK);
    EXPECT_EQ(stored(), 0u);
    // A reply without a status byte: 6, kept in the session too.
    AnswerWith(rig->sim, 0x05, {});
    EXPECT_EQ(ClearRecord(kAddr), VELK_BAD_LENGTH);
    EXPECT_EQ(velk::g_pSession->Result(), VELK_BAD_LENGTH);
}

// DeleteRecord tells what became of the delete: confirmed, refused (the
// records stay), unanswered, or not written at all.
TEST_F(RecordTest, DeleteRecordReportsTheTerminalsAnswer) {
    auto stored = [] {
        return rig->sim.WithTerminal([](Terminal& t) { return t.Records().Size(); });
    };
    // Each case reconnects with its own wait, stores five records, deletes two, then checks the
    // returned result, the session's result and what the store keeps. The silent case waits only
    // 300 ms so it does not hold the test for a full wait; the terminal still deleted, so 3
    // remain.
    const struct {
        const char* name;
        velk::termsim::Faults faults;
        uint32_t waitMs;
        int32_t result;
        size_t left; // of 5 stored records
    } cases[] = {
        {"confirmed", {}, 2000, VELK_OK, 3},
        {"refused", {.refuseCommand = 0x02}, 2000, VELK_REFUSED, 5},
        {"unanswered", {.silent = true}, 300, VELK_OTHER_REPLY, 3},
        {"another command's reply", {.replyCommand = 0x01}, 2000, VELK_OTHER_REPLY, 3},
    };
    for (const auto& c : cases) {
        // Reset clears the store and the faults, so each case starts from the same five records.
        ASSERT_TRUE(rig->Reset(c.waitMs)) << c.name;
        AddRecords(rig->sim, 5);
        rig->sim.SetFaults(c.faults);
        EXPECT_EQ(DeleteRecord(kAddr, 2), c.result) << c.name;
        EXPECT_EQ(velk::g_pSession->Result(), c.result) << c.name;
        EXPECT_EQ(stored(), c.left) << c.name;
    }
}

// Runs once per mode: mode 0 with no serial port opened, mode 1 aimed at a port where nothing
// listens. Either way DeleteRecord writes nothing.
TEST(DeleteRecordNotWritten, GivesOneOnEitherTransport) {
    for (const int32_t mode : {0, 1}) {
        const VelkWnd host = VelkCreateWindow(
            [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
        ASSERT_EQ(OpenVelk(host, mode), 1);
        if (mode != 0) {
            // A terminal that is not there: the socket stays unconnected.
            const velk::os::Socket s = velk::os::TcpSocket();
            // Listening on port 0 takes a free port. Closing the socket leaves a port number with
            // no listener behind it.
            velk::os::TcpListen(s, 0, 1);
            const uint16_t dead = velk::os::LocalPort(s);
            velk::os::SocketClose(s);
            SetWaitTime(1000);
            EXPECT_EQ(ConnectTcpTerminal("127.0.0.1", dead), 0);
        } // serial: no port open
        EXPECT_EQ(DeleteRecord(kAddr, 2), VELK_NOT_WRITTEN) << "mode " << mode;
        EXPECT_EQ(velk::g_pSession->Result(), VELK_NOT_WRITTEN) << "mode " << mode;
        // Teardown in the same order as NetRig's destructor: disconnect, close, pump the pending
        // messages, then destroy the window.
        DisConnectTcpTerminal();
        CloseVelk();
        VelkPumpMessages();
        VelkDestroyWindow(host);
    }
}

// For each list kind, downloads 0, 1 and capacity entries; each frame carries the block whole, 9
// bytes longer than it. At capacity both kinds hold 980 entry bytes: 196 entries of 5 or 70 of 14.
TEST_F(ListTest, DownloadsUpToWhatTheFrameHolds) {
    const struct {
        const char* name;
        std::function<int32_t(const uint8_t*)> download;
        size_t entryBytes;
        int32_t capacity;
    } kinds[] = {
        {"IC", [](const uint8_t* b) { return DownLoadIcBlackOrWhite(kAddr, b); }, 5, 196},
        {"ID", [](const uint8_t* b) { return DownLoadIDBlackOrWhite(kAddr, b); }, 14, 70},
    };
    for (const auto& k : kinds) {
        ASSERT_TRUE(rig->Reset());
        int32_t listed = 0;
        for (int32_t n : {0, 1, k.capacity}) {
            const Bytes block = ListBlock(n, k.entryBytes);
            EXPECT_EQ(k.download(block.data()), VELK_OK) << k.name << " " << n;
            const Bytes sent = rig->sim.LastRequest();
            EXPECT_EQ(sent.size(), block.size() + 9) << k.name << " " << n;
            // IC lists go under command 0x2F, ID lists under 0x31.
            EXPECT_EQ(sent, Frame(k.entryBytes == 5 ? 0x2F : 0x31, block));
            listed += n;
        }
        // For the full ID list the block is 8 + 980 = 988 bytes, 997 with the frame. The length
        // field in bytes 4-5 reads 0x03DF = 991: the block plus the command byte and two checksum
        // bytes.
        if (k.entryBytes == 14) {
            const Bytes sent = rig->sim.LastRequest();
            EXPECT_EQ(sent.size(), 997u);
            EXPECT_EQ(sent[4], 0xDF);
            EXPECT_EQ(sent[5], 0x03);
        }
        // The terminal counts every entry downloaded since the reset: 0 + 1 + capacity.
        uint32_t count = 0;
        EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_OK);
        EXPECT_EQ(count, static_cast<uint32_t>(listed)) << k.name;

        const uint64_t before = rig->sim.FramesReceived();
        // One past capacity, -1 and INT32_MIN are all refused on the header count alone. The block
        // has room for capacity + 1 entries whatever its header says.
        for (int32_t n : {k.capacity + 1, -1, INT32_MIN}) {
            Bytes block = ListBlock(k.capacity + 1, k.entryBytes);
            for (int i = 0; i < 4; ++i)
                block[i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
            EXPECT_EQ(k.download(block.data()), VELK_OUT_OF_RANGE) << k.name << " " << n;
        }
        EXPECT_EQ(k.download(nullptr), VELK_OUT_OF_RANGE);
        EXPECT_EQ(rig->sim.FramesReceived(), before) << "nothing sent";
    }
}

TEST_F(ListTest, LookupCountAndRefusal) {
    // Two IC entries: card 0x04030201 black, card 0x0A0B0C0D white.
    const Bytes block = {2,    0,    0,    0, 9,    9,    9,    9,    0x01,
                         0x02, 0x03, 0x04, 1, 0x0D, 0x0C, 0x0B, 0x0A, 2};
    EXPECT_EQ(DownLoadIcBlackOrWhite(kAddr, block.data()), VELK_OK);
    // Each entry is a 4-byte card number, little-endian, then a flag byte. The lookup returns that
    // flag (1 or 2 here) and 0 once the list is cleared.
    uint8_t flag = 0xEE;
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 0x04030201, &flag), VELK_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 0x0A0B0C0D, &flag), VELK_OK);
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(ClearBlackOrWhite(kAddr), VELK_OK);
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 0x04030201, &flag), VELK_OK);
    EXPECT_EQ(flag, 0);

    // With the status forced to refuse, neither output is written, so the 0xEE fills survive.
    rig->sim.SetFaults({.forcedStatus = 1});
    flag = 0xEE;
    uint32_t count = 0xEEEE;
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 1, &flag), VELK_REFUSED);
    EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_REFUSED);
    EXPECT_EQ(flag, 0xEE);
    EXPECT_EQ(count, 0xEEEEu);
    rig->sim.ClearFaults();

    // Status 0, then the count 0x0000012C little-endian, which is 300.
    AnswerWith(rig->sim, 0x33, {0x00, 0x2C, 0x01, 0x00, 0x00});
    EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_OK);
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 1, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(GetBlackOrWhiteCount(kAddr, nullptr), VELK_OUT_OF_RANGE);
}

// Readers copy from behind the status byte what the reply holds, then the
// zeros of the cleared reply buffer: never more than the buffer. The list
// lookup and count need their answer bytes.
TEST_F(ConfigTest, ShortRepliesOfTheReaders) {
    // Each of these commands is answered with the status byte alone.
    const Bytes bare = {0x00};
    AnswerWith(rig->sim, 0x39, bare);
    AnswerWith(rig->sim, 0x46, bare);
    AnswerWith(rig->sim, 0x30, bare);
    AnswerWith(rig->sim, 0x33, bare);
    uint8_t test8[8];
    ASSERT_EQ(ComminateTest(kAddr, test8), VELK_OK);
    // The eight bytes begin with the command 0x39 and the status 0x00, then zeros from the cleared
    // buffer.
    EXPECT_EQ(Bytes(test8, test8 + 8), Bytes({0x39, 0x00, 0, 0, 0, 0, 0, 0}));
    uint8_t sn[64];
    ASSERT_EQ(GetTerminalSN(kAddr, sn), VELK_OK);
    Bytes expected(64, 0);
    // Of the 64 serial bytes only the first holds something, the command 0x46; the status byte and
    // the rest are zeros.
    expected[0] = 0x46;
    EXPECT_EQ(Bytes(sn, sn + 64), expected);
    // A lookup or count whose reply carries only the status byte answers
    // nothing: read blindly, the checksum byte would pass for the answer.
    uint8_t flag = 0xEE;
    EXPECT_EQ(CardIsBlackOrWhite(kAddr, 1, &flag), VELK_BAD_LENGTH);
    EXPECT_EQ(flag, 0xEE);
    uint32_t count = 0xEEEE;
    EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_BAD_LENGTH);
    EXPECT_EQ(count, 0xEEEEu);
    AnswerWith(rig->sim, 0x33, {0x00, 0x2C, 0x01, 0x00});
    EXPECT_EQ(GetBlackOrWhiteCount(kAddr, &count), VELK_BAD_LENGTH) << "three count bytes";

    // The parameter block needs all 23 bytes behind the status byte.
    uint8_t param[23];
    std::fill(std::begin(param), std::end(param), 0xEE);
    // 23 reply bytes leave 22 behind the status byte, one short, so nothing is copied; 24 are
    // enough.
    AnswerWith(rig->sim, 0x2B, Bytes(23, 0x00));
    EXPECT_EQ(GetTerminalParam(kAddr, param), VELK_BAD_LENGTH);
    EXPECT_EQ(param[0], 0xEE);
    AnswerWith(rig->sim, 0x2B, Bytes(24, 0x00));
    EXPECT_EQ(GetTerminalParam(kAddr, param), VELK_OK);
    EXPECT_EQ(param[0], 0x00);
}

TEST_F(ConfigTest, ParameterBlockReadChangedAndWrittenBack) {
    uint8_t param[23];
    ASSERT_EQ(GetTerminalParam(kAddr, param), VELK_OK);
    // Inverting one byte makes the write-back visible: the second read must return the changed
    // block.
    param[5] ^= 0xFF;
    ASSERT_EQ(ConfigTerminalParam(kAddr, param), VELK_OK);
    uint8_t again[23];
    ASSERT_EQ(GetTerminalParam(kAddr, again), VELK_OK);
    EXPECT_EQ(Bytes(param, param + 23), Bytes(again, again + 23));
}

// Every call given a null buffer must return VELK_OUT_OF_RANGE with no frame reaching the
// terminal. For SetTerminalKey, a null in either of its two pointers is enough.
TEST_F(ConfigTest, NullPointersSendNothing) {
    const uint8_t b[16] = {};
    const std::function<int32_t()> calls[] = {
        [] { return TerminalOutFactorySet(kAddr, nullptr); },
        [] { return ConfigTerminalParam(kAddr, nullptr); },
        [] { return SetTerminalCommType(kAddr, nullptr); },
        [] { return SetRecordMode(kAddr, nullptr); },
        [] { return SetResponseTime(kAddr, nullptr); },
        [] { return SetCardInterval(kAddr, nullptr); },
        [] { return SetLock(kAddr, nullptr); },
        [] { return SetCardOverTime(kAddr, nullptr); },
        [] { return GetTerminalParam(kAddr, nullptr); },
        [] { return AuthGroup(kAddr, nullptr); },
        [] { return AuthGrade(kAddr, nullptr); },
        [&] { return SetTerminalKey(kAddr, b, nullptr); },
        [&] { return SetTerminalKey(kAddr, nullptr, b); },
        [] { return SetTerminalTime(kAddr, nullptr); },
        [] { return ComminateTest(kAddr, nullptr); },
        [] { return SetTerminalIp(kAddr, nullptr); },
        [] { return SetTerminalMac(kAddr, nullptr); },
        [] { return SetServerIp(kAddr, nullptr); },
        [] { return SetTerminalCardSector(kAddr, nullptr); },
        [] { return DownLoadFont(kAddr, nullptr); },
        [] { return GetTerminalSN(kAddr, nullptr); },
        [] { return SetTerminalSN(kAddr, nullptr); },
        [] { return SetCardTimeSegment(kAddr, nullptr); },
        [] { return SetBeepTime(kAddr, nullptr); },
        [] { return SetAccessValidTime(kAddr, nullptr); },
        [] { return SetSuperPassword(kAddr, nullptr); },
        [] { return SetLCDTitle(kAddr, nullptr); },
    };
    const uint64_t before = rig->sim.FramesReceived();
    for (const auto& call : calls)
        EXPECT_EQ(call(), VELK_OUT_OF_RANGE);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
}

// Frames byte for byte, to any address, read by a peer played by hand.
TEST(ConfigFrames, ByteForByte) {
    // Mode 1 with a RawPeer in place of the simulator, so the bytes read are exactly what the
    // library wrote.
    const VelkWnd host = VelkCreateWindow(
        [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
    ASSERT_EQ(OpenVelk(host, 1), 1);
    RawPeer peer;
    SetWaitTime(3000);
    ASSERT_EQ(ConnectTcpTerminal("127.0.0.1", peer.Port()), 1);
    ASSERT_TRUE(peer.Accept());

    const uint8_t password[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // DownLoadFont sends all 258 font bytes and AuthGroup all 255 group bytes. SetLCDTitle sends
    // only 16 bytes of the same font buffer.
    const Bytes font(258, 0x01), groups(255, 0x01);
    Bytes factory(21);
    for (size_t i = 0; i < factory.size(); ++i)
        factory[i] = static_cast<uint8_t>(0xF0 + i);
    // 31 bytes: length 25, the 21 bytes and a zero, the checksum at 29-30.
    // (Built by push_back: GCC 12 misjudges vector::insert here under TSan.)
    Bytes factoryFrame = {0xA5, 0xA5, 0x01, 0x00, 0x19, 0x00, 0x1E};
    // The checksum sums the command byte and every payload byte; the trailing zero adds nothing.
    // Its two bytes go low first.
    uint32_t sum = 0x1E;
    for (uint8_t v : factory) {
        factoryFrame.push_back(v);
        sum += v;
    }
    factoryFrame.push_back(0x00);
    factoryFrame.push_back(static_cast<uint8_t>(sum));
    factoryFrame.push_back(static_cast<uint8_t>(sum >> 8));

    // SetBlackOrWhiteVersion and SetTerminalPort take the address first, so 2 and 0x0102 appear in
    // bytes 2-3, low first. Checksums follow the same rule, for example 0x2A + 4 + 3 + 2 + 1 =
    // 0x34.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        Bytes frame;
    } cases[] = {
        {"SetBlackOrWhiteVersion to 2",
         [] { return SetBlackOrWhiteVersion(2, 0x01020304); },
         {0xA5, 0xA5, 0x02, 0x00, 0x07, 0x00, 0x2A, 0x04, 0x03, 0x02, 0x01, 0x34, 0x00}},
        {"SetTerminalPort to 0x0102",
         [] { return SetTerminalPort(0x0102, 0x1F50); },
         {0xA5, 0xA5, 0x02, 0x01, 0x05, 0x00, 0x3E, 0x50, 0x1F, 0xAD, 0x00}},
        {"TerminalOutFactorySet", [&] { return TerminalOutFactorySet(1, factory.data()); },
         factoryFrame},
        {"SetSuperPassword", [&] { return SetSuperPassword(1, password); },
         Frame(0x52, Bytes(password, password + 8))},
        {"SetLCDTitle", [&] { return SetLCDTitle(1, font.data()); }, Frame(0x52, Bytes(16, 1))},
        {"DownLoadFont", [&] { return DownLoadFont(1, font.data()); }, Frame(0x45, font)},
        {"AuthGroup", [&] { return AuthGroup(1, groups.data()); }, Frame(0x2C, groups)},
    };
    for (const auto& c : cases) {
        Bytes got;
        // The call blocks until a reply comes, so the peer answers from another thread. It reads
        // exactly the expected length; a shorter frame leaves got short once the read times out.
        std::thread terminal([&] {
            got = peer.Read(c.frame.size());
            // The reply carries the request's command byte from offset 6, with status 0.
            const uint8_t command = got.size() > 6 ? got[6] : 0;
            Bytes reply = Frame(command, {0x00});
            // From the asked address: a frame from another is no reply.
            reply[2] = got.size() > 3 ? got[2] : 0;
            reply[3] = got.size() > 3 ? got[3] : 0;
            peer.Send(reply);
        });
        EXPECT_EQ(c.call(), VELK_OK) << c.name;
        // Join before comparing, so got is complete and the thread no longer writes it.
        terminal.join();
        EXPECT_EQ(got, c.frame) << c.name;
    }
    // 8 + 9 = 17 and 16 + 9 = 25. The font frame's length 0x0105 = 261 is 258 data bytes plus the
    // command and checksum bytes; the 255 group bytes give 0x0102 = 258.
    EXPECT_EQ(cases[3].frame.size(), 17u);
    EXPECT_EQ(cases[4].frame.size(), 25u);
    EXPECT_EQ(Bytes(cases[5].frame.begin() + 4, cases[5].frame.begin() + 6), Bytes({0x05, 0x01}));
    EXPECT_EQ(Bytes(cases[6].frame.begin() + 4, cases[6].frame.begin() + 6), Bytes({0x02, 0x01}));
    EXPECT_EQ(cases[5].frame.size(), 267u);

    DisConnectTcpTerminal();
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(host);
}

} // namespace
