// The session belongs to the thread that opened it. Every export that
// touches the session, called from any other thread, is refused the same
// way: its refusal value, the reason in that thread's VelkLastErrorText,
// nothing sent on the line and nothing of the session changed. The table
// holds every export of the header: those that touch no session say so.
#include "api/command_table.h"
#include "host_window.h"
#include "pty.h"
#include "velk100.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every name the header declares, one string per entry of the included list; the first test checks
// each one against Rows() and kNoSession, so a new export cannot be added without deciding whether
// the thread rule applies to it.
const char* const kHeaderExports[] = {
#include "header_exports.inc"
};

// Exports that touch no session, with why: the thread rule does not apply.
const std::set<std::string> kNoSession = {
    // The host window and message functions belong to the calling thread's own queue.
    "VelkCreateWindow", "VelkDestroyWindow", "VelkPostMessage", "VelkPumpMessages",
    "VelkWaitMessage", "VelkMessageFd", "VelkFindChildWindow", "VelkLocalAlloc", "VelkLocalFree",
    "VelkSetMessageBoxHandler", "VelkLastErrorText",
    // Pure: frame checks and copies of bytes the caller holds, the version text, the port list.
    "GetData", "GetRealTimeRecord", "PackResponseByte", "GetDllVersion", "ListComPorts",
    "VelkListComPorts",
    // Opens a session of its own for the calling thread.
    "VelkSessionOpen"};

// One export to be called from a foreign thread, with the exact value the test demands when that
// call is refused.
struct Row {
    const char* name;
    std::function<int32_t()> call;
    int32_t refused; // what the call gives from another thread
};

// Every pointer argument, input or output, points into this buffer; the second test fills it with
// 0x5A before each row and checks all 4096 bytes afterwards, so a refused call that wrote anything
// is caught.
uint8_t buf[4096];
// The scalars handed out by address get the same treatment: they are reset to 7, 5 and 9 before
// each row and must hold those values after it.
uint16_t u16 = 7;
int32_t i32 = 5;
uint32_t u32 = 9;

// The value sits apart from the 0, 1 and -1 that other rows expect, so a void row can only match
// through the none wrapper in Rows().
constexpr int32_t kVoid = -12345; // a void export's row returns this
// Global so that captureless lambdas and OnHandle can reach it; it stays null while the first test
// only builds the rows, and the second test sets it before its loop and clears it after closing.
VelkSession* handle = nullptr;    // the handle session the test's thread opened

// One argument per parameter type of a handle command, all pointing into the
// watched variables.
template <class T> T Arg() {
    // The branches are chosen at compile time: byte pointers get buf, 16-bit pointers &u16,
    // int32_t* &i32 and uint32_t* &u32; any other parameter, passed by value, becomes T{1}.
    if constexpr (std::is_same_v<T, const uint8_t*> || std::is_same_v<T, uint8_t*>)
        return buf;
    else if constexpr (std::is_same_v<T, const uint16_t*> || std::is_same_v<T, uint16_t*>)
        return &u16;
    else if constexpr (std::is_same_v<T, int32_t*>)
        return &i32;
    else if constexpr (std::is_same_v<T, uint32_t*>)
        return &u32;
    else
        return T{1};
}
// P is deduced from the function pointer's parameters after the leading VelkSession*, and Arg is
// expanded once per parameter, so a table command needs no hand-written arguments; a command
// taking (VelkSession*, int32_t, uint8_t*) is called as f(handle, 1, buf).
template <class... P> int32_t OnHandle(int32_t (*f)(VelkSession*, P...)) {
    return f(handle, Arg<P>()...);
}
// Passed as the first argument of every terminal command row; its 1 matches what Arg gives the
// by-value parameters of the handle rows.
constexpr int32_t A = 1; // terminal address

// Builds fresh rows on each call; in and out are captured by value by the [=] lambdas, so they
// stay valid after Rows returns and still point at the global buf.
std::vector<Row> Rows() {
    const uint8_t* in = buf;
    uint8_t* out = buf;
    // Turns a void callable into one that returns kVoid, so void exports fit
    // std::function<int32_t()>; the wrapped lambda is captured by copy.
    auto none = [](auto f) {
        return [f] {
            f();
            return kVoid;
        };
    };
    // The refused column is what a foreign thread must get back: 0 for the open, setup, line and
    // crypto calls, -1 for getters, counts and the handle's fd, poll and last-reply calls, 1 for
    // every card and terminal command, and kVoid for void exports.
    std::vector<Row> rows = {
        {"OpenVelk", [] { return OpenVelk(0, 0); }, 0},
        {"CloseVelk", none([] { CloseVelk(); }), kVoid},
        {"SetWaitTime", [] { return SetWaitTime(100); }, 0},
        {"SetReadIntervalTime", none([] { SetReadIntervalTime(10); }), kVoid},
        {"StartComm", [] { return StartComm("/dev/null", "9600,n,8,0"); }, 0},
        {"StopComm", [] { return StopComm(); }, 0},
        {"WriteCommData", [=] { return WriteCommData(in, 3); }, 0},
        {"VelkSetSessionOption", [] { return VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1); },
         0},
        {"VelkGetSessionOption", [] { return VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY); },
         -1},
        {"ReadCardSN", [=] { return ReadCardSN(A, out); }, 1},
        {"ReadBlockData", [=] { return ReadBlockData(A, 1, 0, in, out); }, 1},
        {"WriteBlockData", [=] { return WriteBlockData(A, 1, 0, in, in); }, 1},
        {"AddCash", [=] { return AddCash(A, 1, 0, in, 5); }, 1},
        {"DecCash", [=] { return DecCash(A, 1, 0, in, 5); }, 1},
        {"InitBurse", [=] { return InitBurse(A, 1, 0, in, 5); }, 1},
        {"ReadSectorData", [=] { return ReadSectorData(A, 1, 0, in, out); }, 1},
        {"WriteSectorData", [=] { return WriteSectorData(A, 1, 0, in, in); }, 1},
        {"WriteSectorKey", [=] { return WriteSectorKey(A, 1, 0, in, in); }, 1},
        {"OpenLed", [] { return OpenLed(A); }, 1},
        {"CloseLed", [] { return CloseLed(A); }, 1},
        {"OpenBeep", [] { return OpenBeep(A); }, 1},
        {"CloseBeep", [] { return CloseBeep(A); }, 1},
        {"InitCard", [] { return InitCard(A, 2); }, 1},
        {"UnInitCard", [] { return UnInitCard(A, 2); }, 1},
        {"WriteCard", [=] { return WriteCard(A, 2, in); }, 1},
        {"UpdateCard", [=] { return UpdateCard(A, 2, in); }, 1},
        {"ClearCard", [] { return ClearCard(A, 2); }, 1},
        {"ReadCard", [=] { return ReadCard(A, 2, out); }, 1},
        {"SetCardSector", [=] { return SetCardSector(in); }, 1},
        {"SetCardRootKey", [=] { return SetCardRootKey(in, in); }, 1},
        {"GetAttendImage", [] { return GetAttendImage(A); }, 1},
        {"GetAttendGenchar", [] { return GetAttendGenchar(A, 1); }, 1},
        {"GetRegmodel", [] { return GetRegmodel(A); }, 1},
        {"GetStorechar", [] { return GetStorechar(A, 1, 2); }, 1},
        {"GetSearch", [] { return GetSearch(A, 1, 0, 10, &u16); }, 1},
        {"GetAttendUpChar", [] { return GetAttendUpChar(A, 1); }, 1},
        {"ClearImage", [] { return ClearImage(A); }, 1},
        {"GetVfypwd", [] { return GetVfypwd(A); }, 1},
        {"WriteFingerCard", [=] { return WriteFingerCard(A, in); }, 1},
        {"WriteParamCard", [=] { return WriteParamCard(A, in); }, 1},
        {"ClearWaterParamCard", [] { return ClearWaterParamCard(A); }, 1},
        {"WriteWaterBurse", [=] { return WriteWaterBurse(A, in); }, 1},
        {"WriteChargeBurse", [=] { return WriteChargeBurse(A, in); }, 1},
        {"ConnectTcpTerminal", [] { return ConnectTcpTerminal("127.0.0.1", 1); }, 0},
        {"DisConnectTcpTerminal", none([] { DisConnectTcpTerminal(); }), kVoid},
        {"SendDataToTcpTerminal", [=] { return SendDataToTcpTerminal(in, 1); }, 0},
        {"StartServerListen", [] { return StartServerListen(0, 0); }, 0},
        {"StopServerListen", none([] { StopServerListen(); }), kVoid},
        {"SendRealTimeResponse", [=] { return SendRealTimeResponse(in, 3); }, 0},
        {"VelkAnswerMessage", [=] { return VelkAnswerMessage(in, in, 3); }, 0},
        {"VelkMessagePeer", [=] { return VelkMessagePeer(in, reinterpret_cast<char*>(out), 16); },
         0},
        {"VelkServerCount", [] { return VelkServerCount(VELK_SERVER_ACCEPTED); }, -1},
        {"RecvRecord", [=] { return RecvRecord(A, &i32, out, 100); }, 1},
        {"DeleteRecord", [] { return DeleteRecord(A, 1); }, 1},
        {"Re_RecvRecord", [=] { return Re_RecvRecord(A, 0, out, 100); }, 1},
        {"ClearRecord", [] { return ClearRecord(A); }, 1},
        {"TerminalOutFactorySet", [=] { return TerminalOutFactorySet(A, in); }, 1},
        {"ConfigTerminalParam", [=] { return ConfigTerminalParam(A, in); }, 1},
        {"SetTerminalAppType", [] { return SetTerminalAppType(A, 1); }, 1},
        {"SetTerminalFlag", [] { return SetTerminalFlag(A, 1); }, 1},
        {"SetTerminalCommType", [=] { return SetTerminalCommType(A, in); }, 1},
        {"SetAddress", [] { return SetAddress(A, 2); }, 1},
        {"SetRecordMode", [] { return SetRecordMode(A, &u16); }, 1},
        {"SetResponseTime", [] { return SetResponseTime(A, &u16); }, 1},
        {"SetCardInterval", [] { return SetCardInterval(A, &u16); }, 1},
        {"SetLock", [] { return SetLock(A, &u16); }, 1},
        {"SetCardOverTime", [] { return SetCardOverTime(A, &u16); }, 1},
        {"SetAccessMode", [] { return SetAccessMode(A, 1); }, 1},
        {"SetBlackOrWhiteVersion", [] { return SetBlackOrWhiteVersion(A, 1); }, 1},
        {"GetTerminalParam", [=] { return GetTerminalParam(A, out); }, 1},
        {"AuthGroup", [=] { return AuthGroup(A, in); }, 1},
        {"AuthGrade", [=] { return AuthGrade(A, in); }, 1},
        {"InitTerminal", [] { return InitTerminal(A); }, 1},
        {"SetTerminalKey", [=] { return SetTerminalKey(A, in, in); }, 1},
        {"SetTerminalTime", [=] { return SetTerminalTime(A, in); }, 1},
        {"ComminateTest", [=] { return ComminateTest(A, out); }, 1},
        {"SetTerminalIp", [=] { return SetTerminalIp(A, in); }, 1},
        {"SetTerminalMac", [=] { return SetTerminalMac(A, in); }, 1},
        {"SetTerminalPort", [] { return SetTerminalPort(A, 80); }, 1},
        {"SetServerIp", [=] { return SetServerIp(A, in); }, 1},
        {"SetServerPort", [] { return SetServerPort(A, 80); }, 1},
        {"SetPinIdAndPd", [] { return SetPinIdAndPd(A, 1, 2); }, 1},
        {"SetTerminalQuota", [] { return SetTerminalQuota(A, 1, 2); }, 1},
        {"SetWuXianAddress", [] { return SetWuXianAddress(A, 1); }, 1},
        {"SetTerminalCardSector", [=] { return SetTerminalCardSector(A, in); }, 1},
        {"DownLoadFont", [=] { return DownLoadFont(A, in); }, 1},
        {"GetTerminalSN", [=] { return GetTerminalSN(A, out); }, 1},
        {"SetTerminalSN", [=] { return SetTerminalSN(A, in); }, 1},
        {"SetCardTimeSegment", [=] { return SetCardTimeSegment(A, in); }, 1},
        {"SetBeepTime", [=] { return SetBeepTime(A, in); }, 1},
        {"SetAccessValidTime", [=] { return SetAccessValidTime(A, in); }, 1},
        {"SetSuperPassword", [=] { return SetSuperPassword(A, in); }, 1},
        {"SetLCDTitle", [=] { return SetLCDTitle(A, in); }, 1},
        {"DownLoadIcBlackOrWhite", [=] { return DownLoadIcBlackOrWhite(A, in); }, 1},
        {"CardIsBlackOrWhite", [=] { return CardIsBlackOrWhite(A, 5, out); }, 1},
        {"DownLoadIDBlackOrWhite", [=] { return DownLoadIDBlackOrWhite(A, in); }, 1},
        {"ClearBlackOrWhite", [] { return ClearBlackOrWhite(A); }, 1},
        {"GetBlackOrWhiteCount", [] { return GetBlackOrWhiteCount(A, &u32); }, 1},
        {"Encrypt", [=] { return Encrypt(in, out, 1); }, 0},
        {"Decrypt", [=] { return Decrypt(in, out, 1); }, 0},
        {"yEncrypt", [=] { return yEncrypt(in, out, 3); }, 0},
        {"yDecrypt", [=] { return yDecrypt(in, out, 1, &i32); }, 0},
        // Handle sessions.
        {"VelkSessionClose", none([] { VelkSessionClose(handle); }), kVoid},
        {"VelkSessionSetWaitTime", [] { return VelkSessionSetWaitTime(handle, 100); }, 0},
        {"VelkSessionStartComm",
         [] { return VelkSessionStartComm(handle, "/dev/null", "9600,n,8,0"); }, 0},
        {"VelkSessionStopComm", [] { return VelkSessionStopComm(handle); }, 0},
        {"VelkSessionWriteCommData", [=] { return VelkSessionWriteCommData(handle, in, 3); }, 0},
        {"VelkSessionConnectTcpTerminal",
         [] { return VelkSessionConnectTcpTerminal(handle, "127.0.0.1", 1); }, 0},
        {"VelkSessionDisConnectTcpTerminal", none([] { VelkSessionDisConnectTcpTerminal(handle); }),
         kVoid},
        {"VelkSessionSendDataToTcpTerminal",
         [=] { return VelkSessionSendDataToTcpTerminal(handle, in, 3); }, 0},
        {"VelkSessionFd", [] { return VelkSessionFd(handle); }, -1},
        {"VelkSessionPoll", [] { return VelkSessionPoll(handle, 0); }, -1},
        {"VelkSessionLastReply", [=] { return VelkSessionLastReply(handle, out, 3); }, -1},
    };
    // Every terminal command on the handle, from the command table.
#define VELK_HANDLE_ROW(name, params, call)                                                        \
    rows.push_back({"VelkSession" #name, [] { return OnHandle(&VelkSession##name); }, 1});
    // Each entry of the X-macro command table expands VELK_HANDLE_ROW, which appends a row named
    // "VelkSession" plus the command name; the row calls the command through OnHandle with the
    // watched arguments and expects 1. The params and call arguments of the entry are not used
    // here.
    VELK_COMMANDS(VELK_HANDLE_ROW)
#undef VELK_HANDLE_ROW
    return rows;
}

// The sum of the two counts must be exactly 1: a name with neither a row nor a kNoSession entry
// fails, and so does a name listed in both. Each matched name is erased, so whatever remains is a
// row the header does not declare.
TEST(ThreadRule, EveryExportOfTheHeaderHasARowOrTouchesNoSession) {
    std::set<std::string> rows;
    for (const Row& r : Rows())
        rows.insert(r.name);
    for (const char* name : kHeaderExports) {
        EXPECT_TRUE(rows.count(name) + kNoSession.count(name) == 1)
            << name << ": give it a row in Rows() or list it in kNoSession";
        rows.erase(name);
    }
    // The message is streamed only when the expectation fails, so rows.begin() is dereferenced
    // only on a non-empty set; the set is sorted, so it names the alphabetically first leftover.
    EXPECT_TRUE(rows.empty()) << "rows for names the header does not declare: " << *rows.begin();
}

// A serial session on a pseudo-terminal, opened by this (the test's) thread;
// each export is called from a thread of its own.
TEST(ThreadRule, EveryExportFromAnotherThreadIsRefusedAndSendsNothing) {
    // Two sessions, each on its own pseudo-terminal: the global one and a handle session. A stray
    // byte sent by a refused call can then be traced to the line it reached.
    velk::test::HostWindow host;
    velk::test::Pty pty;
    ASSERT_EQ(OpenVelk(host.Handle(), 0), 1);
    ASSERT_EQ(StartComm(pty.DevicePath().c_str(), "9600,n,8,0"), 1);
    // A wait time of 300 is set on each session to keep any command that did go out from holding
    // the loop for long.
    ASSERT_EQ(SetWaitTime(300), 300);
    velk::test::Pty handlePty;
    handle = VelkSessionOpen(VELK_SESSION_SERIAL, nullptr, nullptr);
    ASSERT_EQ(VelkSessionStartComm(handle, handlePty.DevicePath().c_str(), "9600,n,8,0"), 1);
    ASSERT_EQ(VelkSessionSetWaitTime(handle, 300), 300);

    // Each row runs on a new thread that is joined before result and reason are read, so the two
    // variables captured by reference are never touched from both threads at once.
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::memset(buf, 0x5A, sizeof buf);
        u16 = 7;
        i32 = 5;
        u32 = 9;
        int32_t result = 0;
        std::string reason;
        std::thread other([&] {
            result = row.call();
            // The error text is read inside the foreign thread because the reason belongs to the
            // thread that made the call; read after the join, it would give the test thread's
            // text.
            reason = VelkLastErrorText();
        });
        other.join();
        EXPECT_EQ(result, row.refused);
        EXPECT_NE(reason.find("thread other than"), std::string::npos) << reason;
        // An ASSERT is used inside this loop so that one changed byte ends the test with a single
        // failure rather than up to 4096 of them.
        for (uint8_t b : buf)
            ASSERT_EQ(b, 0x5A);
        EXPECT_EQ(u16, 7);
        EXPECT_EQ(i32, 5);
        EXPECT_EQ(u32, 9u);
    }
    // Nothing reached the line, and the session is still this thread's, as it was.
    EXPECT_TRUE(pty.ReadUntilQuiet(100, 400).empty());
    // Still 0: the refused VelkSetSessionOption row tried to set 1 and had no effect.
    EXPECT_EQ(VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY), 0);
    const uint8_t hello[3] = {'h', 'i', '!'};
    // Writes from the owning thread still reach each line, which shows that the refused CloseVelk,
    // StopComm, VelkSessionClose and VelkSessionStopComm rows left both sessions open.
    ASSERT_EQ(WriteCommData(hello, 3), 1);
    EXPECT_EQ(pty.Read(3, 2000), std::vector<uint8_t>(hello, hello + 3));
    // The handle line must also be silent before the owning thread writes to it, so the three
    // bytes read next can only be the ones just sent.
    EXPECT_TRUE(handlePty.ReadUntilQuiet(100, 400).empty());
    ASSERT_EQ(VelkSessionWriteCommData(handle, hello, 3), 1);
    EXPECT_EQ(handlePty.Read(3, 2000), std::vector<uint8_t>(hello, hello + 3));
    // The handle is cleared after closing so that Rows() lambdas built later see null rather than
    // a closed session.
    VelkSessionClose(handle);
    handle = nullptr;
    StopComm();
    CloseVelk();
    // After CloseVelk the host window's queue is pumped once more, as the session fixture's
    // TearDown does.
    host.PumpFor(10);
}

} // namespace
