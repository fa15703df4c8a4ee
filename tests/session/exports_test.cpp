// The shared library exports exactly its public names: the 102 export names
// and the host window functions, and none of its internals.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

const char* const kExports[] = {"OpenVelk",
                                "CloseVelk",
                                "SetWaitTime",
                                "SetReadIntervalTime",
                                "StartComm",
                                "StopComm",
                                "WriteCommData",
                                "ListComPorts",
                                "GetDllVersion",
                                "GetData",
                                "GetRealTimeRecord",
                                "PackResponseByte",
                                "ReadCardSN",
                                "ReadBlockData",
                                "WriteBlockData",
                                "AddCash",
                                "DecCash",
                                "InitBurse",
                                "ReadSectorData",
                                "WriteSectorData",
                                "WriteSectorKey",
                                "OpenLed",
                                "CloseLed",
                                "OpenBeep",
                                "CloseBeep",
                                "InitCard",
                                "UnInitCard",
                                "WriteCard",
                                "UpdateCard",
                                "ClearCard",
                                "ReadCard",
                                "SetCardSector",
                                "SetCardRootKey",
                                "GetAttendImage",
                                "GetAttendGenchar",
                                "GetRegmodel",
                                "GetStorechar",
                                "GetSearch",
                                "GetAttendUpChar",
                                "ClearImage",
                                "GetVfypwd",
                                "WriteFingerCard",
                                "WriteParamCard",
                                "ClearWaterParamCard",
                                "WriteWaterBurse",
                                "WriteChargeBurse",
                                "ConnectTcpTerminal",
                                "DisConnectTcpTerminal",
                                "SendDataToTcpTerminal",
                                "StartServerListen",
                                "StopServerListen",
                                "SendRealTimeResponse",
                                "RecvRecord",
                                "DeleteRecord",
                                "Re_RecvRecord",
                                "ClearRecord",
                                "TerminalOutFactorySet",
                                "ConfigTerminalParam",
                                "SetTerminalAppType",
                                "SetTerminalFlag",
                                "SetTerminalCommType",
                                "SetAddress",
                                "SetRecordMode",
                                "SetResponseTime",
                                "SetCardInterval",
                                "SetLock",
                                "SetCardOverTime",
                                "SetAccessMode",
                                "SetBlackOrWhiteVersion",
                                "GetTerminalParam",
                                "AuthGroup",
                                "AuthGrade",
                                "InitTerminal",
                                "SetTerminalKey",
                                "SetTerminalTime",
                                "ComminateTest",
                                "SetTerminalIp",
                                "SetTerminalMac",
                                "SetTerminalPort",
                                "SetServerIp",
                                "SetServerPort",
                                "SetPinIdAndPd",
                                "SetTerminalQuota",
                                "SetWuXianAddress",
                                "SetTerminalCardSector",
                                "DownLoadFont",
                                "GetTerminalSN",
                                "SetTerminalSN",
                                "SetCardTimeSegment",
                                "SetBeepTime",
                                "SetAccessValidTime",
                                "SetSuperPassword",
                                "SetLCDTitle",
                                "DownLoadIcBlackOrWhite",
                                "CardIsBlackOrWhite",
                                "DownLoadIDBlackOrWhite",
                                "ClearBlackOrWhite",
                                "GetBlackOrWhiteCount",
                                "Encrypt",
                                "Decrypt",
                                "yEncrypt",
                                "yDecrypt"};

const char* const kHostFunctions[] = {
    "VelkCreateWindow",         "VelkDestroyWindow", "VelkPostMessage",
    "VelkPumpMessages",         "VelkWaitMessage",   "VelkMessageFd",
    "VelkFindChildWindow",      "VelkLocalAlloc",    "VelkLocalFree",
    "VelkSetMessageBoxHandler", "VelkListComPorts"};

class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        handle = dlopen(VELK100_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
};

TEST_F(Library, ExportsEveryNameOfTheInterface) {
    EXPECT_EQ(std::size(kExports), 102u);
    for (const char* name : kExports)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : kHostFunctions)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
}

TEST_F(Library, HidesItsInternals) {
    for (const char* name : {"_ZN4velk10g_pSessionE", "_ZN4velk7g_bOpenE",
                             "_ZN4velk2os12PumpMessagesEv", "_ZN4velk2os9LocalSizeEPKv"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
}

} // namespace
