// Every export called without a session answers at once, sends nothing and
// touches nothing.
#include "velk100.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// One export called with no session: the name shown on failure, a call wrapping it, and the result
// it must give.
struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
};

// Globals, so lambdas that capture nothing can still reach them; the test refills buf with 0x5A
// before each case and then checks every byte, so any write an export makes through an input or
// output pointer shows.
uint8_t buf[4096];
// The starting values 7, 5 and 9 are reset before each case, so a write of zero or of anything
// else through &u16, &i32 or &u32 is caught.
uint16_t u16 = 7;
int32_t i32 = 5;
uint32_t u32 = 9;

// Both in and out point at buf, so whichever pointer an export writes through, the write lands in
// the checked buffer; A is the terminal address passed to the card commands.
std::vector<Case> Cases() {
    const uint8_t* in = buf;
    uint8_t* out = buf;
    const int32_t A = 1;
    // The expected results group the exports: 0 for the port, network, server, message and cipher
    // calls; 8 for terminal, card and record commands and for frame parsing such as GetData; -1
    // only for VelkServerCount.
    return {
        {"SetWaitTime", [] { return SetWaitTime(100); }, 0},
        {"StartComm", [] { return StartComm("/dev/null", "9600,n,8,0"); }, 0},
        {"StopComm", [] { return StopComm(); }, 0},
        {"WriteCommData", [=] { return WriteCommData(in, 1); }, 0},
        {"GetData", [=] { return GetData(in, 9, out, 1); }, 8},
        {"GetRealTimeRecord", [=] { return GetRealTimeRecord(in, 9, out, &i32); }, 8},
        {"PackResponseByte", [=] { return PackResponseByte(out, &i32, in, 0); }, 8},
        {"ReadCardSN", [=] { return ReadCardSN(A, out); }, 8},
        {"ReadBlockData", [=] { return ReadBlockData(A, 1, 0, in, out); }, 8},
        {"WriteBlockData", [=] { return WriteBlockData(A, 1, 0, in, in); }, 8},
        {"AddCash", [=] { return AddCash(A, 1, 0, in, 5); }, 8},
        {"DecCash", [=] { return DecCash(A, 1, 0, in, 5); }, 8},
        {"InitBurse", [=] { return InitBurse(A, 1, 0, in, 5); }, 8},
        {"ReadSectorData", [=] { return ReadSectorData(A, 1, 0, in, out); }, 8},
        {"WriteSectorData", [=] { return WriteSectorData(A, 1, 0, in, in); }, 8},
        {"WriteSectorKey", [=] { return WriteSectorKey(A, 1, 0, in, in); }, 8},
        {"OpenLed", [] { return OpenLed(1); }, 8},
        {"CloseLed", [] { return CloseLed(1); }, 8},
        {"OpenBeep", [] { return OpenBeep(1); }, 8},
        {"CloseBeep", [] { return CloseBeep(1); }, 8},
        {"InitCard", [] { return InitCard(1, 2); }, 8},
        {"UnInitCard", [] { return UnInitCard(1, 2); }, 8},
        {"WriteCard", [=] { return WriteCard(1, 2, in); }, 8},
        {"UpdateCard", [=] { return UpdateCard(1, 2, in); }, 8},
        {"ClearCard", [] { return ClearCard(1, 2); }, 8},
        {"ReadCard", [=] { return ReadCard(1, 2, out); }, 8},
        {"SetCardSector", [=] { return SetCardSector(in); }, 8},
        {"SetCardRootKey", [=] { return SetCardRootKey(in, in); }, 8},
        {"GetAttendImage", [] { return GetAttendImage(1); }, 8},
        {"GetAttendGenchar", [] { return GetAttendGenchar(1, 1); }, 8},
        {"GetRegmodel", [] { return GetRegmodel(1); }, 8},
        {"GetStorechar", [] { return GetStorechar(1, 1, 2); }, 8},
        {"GetSearch", [] { return GetSearch(1, 1, 0, 10, &u16); }, 8},
        {"GetAttendUpChar", [] { return GetAttendUpChar(1, 1); }, 8},
        {"ClearImage", [] { return ClearImage(1); }, 8},
        {"GetVfypwd", [] { return GetVfypwd(1); }, 8},
        {"WriteFingerCard", [=] { return WriteFingerCard(1, in); }, 8},
        {"WriteParamCard", [=] { return WriteParamCard(1, in); }, 8},
        {"ClearWaterParamCard", [] { return ClearWaterParamCard(1); }, 8},
        {"WriteWaterBurse", [=] { return WriteWaterBurse(1, in); }, 8},
        {"WriteChargeBurse", [=] { return WriteChargeBurse(1, in); }, 8},
        {"ConnectTcpTerminal", [] { return ConnectTcpTerminal("127.0.0.1", 1); }, 0},
        {"DisConnectTcpTerminal",
         [] {
             // DisConnectTcpTerminal gives no result, so the lambda returns 0 to fit the table and
             // only the untouched buffer and values are checked.
             DisConnectTcpTerminal();
             return 0;
         },
         0},
        {"SendDataToTcpTerminal", [=] { return SendDataToTcpTerminal(in, 1); }, 0},
        {"StartServerListen", [] { return StartServerListen(0, 1); }, 0},
        {"StopServerListen",
         [] {
             // StopServerListen also gives no result; it is wrapped the same way.
             StopServerListen();
             return 0;
         },
         0},
        {"SendRealTimeResponse", [=] { return SendRealTimeResponse(in, 3); }, 0},
        {"VelkAnswerMessage", [=] { return VelkAnswerMessage(in, in, 3); }, 0},
        {"VelkMessagePeer", [=] { return VelkMessagePeer(in, reinterpret_cast<char*>(out), 32); },
         0},
        {"VelkServerCount", [] { return VelkServerCount(VELK_SERVER_ACCEPTED); }, -1},
        {"RecvRecord", [=] { return RecvRecord(1, &i32, out, 100); }, 8},
        {"DeleteRecord", [] { return DeleteRecord(1, 1); }, 8},
        {"Re_RecvRecord", [=] { return Re_RecvRecord(1, 0, out, 100); }, 8},
        {"ClearRecord", [] { return ClearRecord(1); }, 8},
        {"TerminalOutFactorySet", [=] { return TerminalOutFactorySet(1, in); }, 8},
        {"ConfigTerminalParam", [=] { return ConfigTerminalParam(1, in); }, 8},
        {"SetTerminalAppType", [] { return SetTerminalAppType(1, 1); }, 8},
        {"SetTerminalFlag", [] { return SetTerminalFlag(1, 1); }, 8},
        {"SetTerminalCommType", [=] { return SetTerminalCommType(1, in); }, 8},
        {"SetAddress", [] { return SetAddress(1, 2); }, 8},
        {"SetRecordMode", [] { return SetRecordMode(1, &u16); }, 8},
        {"SetResponseTime", [] { return SetResponseTime(1, &u16); }, 8},
        {"SetCardInterval", [] { return SetCardInterval(1, &u16); }, 8},
        {"SetLock", [] { return SetLock(1, &u16); }, 8},
        {"SetCardOverTime", [] { return SetCardOverTime(1, &u16); }, 8},
        {"SetAccessMode", [] { return SetAccessMode(1, 1); }, 8},
        {"SetBlackOrWhiteVersion", [] { return SetBlackOrWhiteVersion(1, 1); }, 8},
        {"GetTerminalParam", [=] { return GetTerminalParam(1, out); }, 8},
        {"AuthGroup", [=] { return AuthGroup(1, in); }, 8},
        {"AuthGrade", [=] { return AuthGrade(1, in); }, 8},
        {"InitTerminal", [] { return InitTerminal(1); }, 8},
        {"SetTerminalKey", [=] { return SetTerminalKey(1, in, in); }, 8},
        {"SetTerminalTime", [=] { return SetTerminalTime(1, in); }, 8},
        {"ComminateTest", [=] { return ComminateTest(1, out); }, 8},
        {"SetTerminalIp", [=] { return SetTerminalIp(1, in); }, 8},
        {"SetTerminalMac", [=] { return SetTerminalMac(1, in); }, 8},
        {"SetTerminalPort", [] { return SetTerminalPort(1, 80); }, 8},
        {"SetServerIp", [=] { return SetServerIp(1, in); }, 8},
        {"SetServerPort", [] { return SetServerPort(1, 80); }, 8},
        {"SetPinIdAndPd", [] { return SetPinIdAndPd(1, 1, 2); }, 8},
        {"SetTerminalQuota", [] { return SetTerminalQuota(1, 1, 2); }, 8},
        {"SetWuXianAddress", [] { return SetWuXianAddress(1, 1); }, 8},
        {"SetTerminalCardSector", [=] { return SetTerminalCardSector(1, in); }, 8},
        {"DownLoadFont", [=] { return DownLoadFont(1, in); }, 8},
        {"GetTerminalSN", [=] { return GetTerminalSN(1, out); }, 8},
        {"SetTerminalSN", [=] { return SetTerminalSN(1, in); }, 8},
        {"SetCardTimeSegment", [=] { return SetCardTimeSegment(1, in); }, 8},
        {"SetBeepTime", [=] { return SetBeepTime(1, in); }, 8},
        {"SetAccessValidTime", [=] { return SetAccessValidTime(1, in); }, 8},
        {"SetSuperPassword", [=] { return SetSuperPassword(1, in); }, 8},
        {"SetLCDTitle", [=] { return SetLCDTitle(1, in); }, 8},
        {"DownLoadIcBlackOrWhite", [=] { return DownLoadIcBlackOrWhite(1, in); }, 8},
        {"CardIsBlackOrWhite", [=] { return CardIsBlackOrWhite(1, 5, out); }, 8},
        {"DownLoadIDBlackOrWhite", [=] { return DownLoadIDBlackOrWhite(1, in); }, 8},
        {"ClearBlackOrWhite", [] { return ClearBlackOrWhite(1); }, 8},
        {"GetBlackOrWhiteCount", [] { return GetBlackOrWhiteCount(1, &u32); }, 8},
        {"Encrypt", [=] { return Encrypt(in, out, 1); }, 0},
        {"Decrypt", [=] { return Decrypt(in, out, 1); }, 0},
        {"yEncrypt", [=] { return yEncrypt(in, out, 3); }, 0},
        {"yDecrypt", [=] { return yDecrypt(in, out, 1, &i32); }, 0},
    };
}

// CloseVelk first, so that no session left by an earlier test in this process is still open.
TEST(NoSession, EveryExportAnswersAtOnceAndTouchesNothing) {
    CloseVelk();
    // Cases() is built afresh here, and every entry runs once, in table order.
    for (auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Refilling per case keeps a write from one case from being missed or blamed on the next.
        std::memset(buf, 0x5A, sizeof buf);
        u16 = 7;
        i32 = 5;
        u32 = 9;
        EXPECT_EQ(c.call(), c.expected);
        // ASSERT stops at the first changed byte rather than reporting up to 4096 failures.
        for (uint8_t b : buf)
            ASSERT_EQ(b, 0x5A);
        EXPECT_EQ(u16, 7);
        EXPECT_EQ(i32, 5);
        EXPECT_EQ(u32, 9u);
    }
    // Seven 'x' characters and the NUL fill all 8 bytes, so any write by ListComPorts would change
    // the string.
    char list[8] = "xxxxxxx";
    ListComPorts(list);
    EXPECT_STREQ(list, "xxxxxxx");
    // SetReadIntervalTime gives no result to compare; the test only needs it to return with no
    // session open.
    SetReadIntervalTime(10);
    // A second CloseVelk with no session open is also expected to return without fault.
    CloseVelk();
}

TEST(NoSession, VersionNeedsNoSession) {
    CloseVelk();
    char version[32];
    // Filling with 0x7F marks every byte GetDllVersion does not write.
    std::memset(version, 0x7F, sizeof version);
    EXPECT_EQ(GetDllVersion(version), 14);
    EXPECT_STREQ(version, "Velk100.1.0.0");
    // Byte 14, just past the NUL, still holds 0x7F, so nothing is written beyond the text.
    EXPECT_EQ(version[14], 0x7F);
}

} // namespace
