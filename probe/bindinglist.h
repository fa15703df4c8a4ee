// The entry points that the console binds, as X-macro lists.
#pragma once

// Lookup order: the order in which LoadDll resolves the names.
#define PROBE_BINDING_LOOKUP_ORDER(X)                                                              \
    PROBE_BINDING_HEAD(X)                                                                          \
    X(SendRealTimeResponse)                                                                        \
    PROBE_BINDING_MIDDLE(X)                                                                        \
    PROBE_BINDING_TAIL(X)

// Declaration order of the fields: as the lookup order, except that
// SendRealTimeResponse stands between ClearRecord and Encrypt.
#define PROBE_BINDING_DECLARATION_ORDER(X)                                                         \
    PROBE_BINDING_HEAD(X)                                                                          \
    PROBE_BINDING_MIDDLE(X)                                                                        \
    X(SendRealTimeResponse)                                                                        \
    PROBE_BINDING_TAIL(X)

// These are the first thirteen names, ending with SendDataToTcpTerminal, and they come first in
// both orders. The lists are split into three parts so that both orders are written from the same
// parts. A name added to a part then appears in both lookup and declaration order. A name placed
// in two parts would be expanded twice by every list that uses them. Each entry except a part's
// last ends in a backslash, so a name added at the end needs a backslash on the line before it.
#define PROBE_BINDING_HEAD(X)                                                                      \
    X(OpenVelk)                                                                                    \
    X(CloseVelk)                                                                                   \
    X(SetReadIntervalTime)                                                                         \
    X(StartComm)                                                                                   \
    X(StopComm)                                                                                    \
    X(WriteCommData)                                                                               \
    X(ListComPorts)                                                                                \
    X(GetDllVersion)                                                                               \
    X(SetWaitTime)                                                                                 \
    X(GetData)                                                                                     \
    X(GetRealTimeRecord)                                                                           \
    X(PackResponseByte)                                                                            \
    X(SendDataToTcpTerminal)

// These are eight names ending with ClearRecord. In lookup order they follow SendRealTimeResponse,
// and in declaration order they precede it. That is why SendRealTimeResponse stands between
// ClearRecord and Encrypt in declaration order. For example, SendRealTimeResponse is the 14th name
// looked up (13 + 1) but the 22nd field declared (13 + 8 + 1).
#define PROBE_BINDING_MIDDLE(X)                                                                    \
    X(ConnectTcpTerminal)                                                                          \
    X(DisConnectTcpTerminal)                                                                       \
    X(StartServerListen)                                                                           \
    X(StopServerListen)                                                                            \
    X(RecvRecord)                                                                                  \
    X(DeleteRecord)                                                                                \
    X(Re_RecvRecord)                                                                               \
    X(ClearRecord)

// These are the remaining names, from Encrypt to SetLCDTitle, and they come last in both orders.
// The two orders therefore differ only in where SendRealTimeResponse stands. The host layer and
// the optional name are separate lists, so they are outside both orders.
#define PROBE_BINDING_TAIL(X)                                                                      \
    X(Encrypt)                                                                                     \
    X(Decrypt)                                                                                     \
    X(yEncrypt)                                                                                    \
    X(yDecrypt)                                                                                    \
    X(ReadCardSN)                                                                                  \
    X(ReadBlockData)                                                                               \
    X(WriteBlockData)                                                                              \
    X(AddCash)                                                                                     \
    X(DecCash)                                                                                     \
    X(InitBurse)                                                                                   \
    X(ReadSectorData)                                                                              \
    X(WriteSectorData)                                                                             \
    X(WriteSectorKey)                                                                              \
    X(OpenLed)                                                                                     \
    X(CloseLed)                                                                                    \
    X(OpenBeep)                                                                                    \
    X(CloseBeep)                                                                                   \
    X(InitCard)                                                                                    \
    X(UnInitCard)                                                                                  \
    X(WriteCard)                                                                                   \
    X(UpdateCard)                                                                                  \
    X(ClearCard)                                                                                   \
    X(ReadCard)                                                                                    \
    X(WriteParamCard)                                                                              \
    X(ClearWaterParamCard)                                                                         \
    X(WriteWaterBurse)                                                                             \
    X(WriteChargeBurse)                                                                            \
    X(SetCardSector)                                                                               \
    X(SetCardRootKey)                                                                              \
    X(GetAttendImage)                                                                              \
    X(GetAttendGenchar)                                                                            \
    X(GetRegmodel)                                                                                 \
    X(GetStorechar)                                                                                \
    X(GetSearch)                                                                                   \
    X(GetAttendUpChar)                                                                             \
    X(ClearImage)                                                                                  \
    X(GetVfypwd)                                                                                   \
    X(WriteFingerCard)                                                                             \
    X(TerminalOutFactorySet)                                                                       \
    X(ConfigTerminalParam)                                                                         \
    X(SetTerminalAppType)                                                                          \
    X(SetTerminalFlag)                                                                             \
    X(SetTerminalCommType)                                                                         \
    X(SetAddress)                                                                                  \
    X(SetRecordMode)                                                                               \
    X(SetResponseTime)                                                                             \
    X(SetCardInterval)                                                                             \
    X(SetLock)                                                                                     \
    X(SetCardOverTime)                                                                             \
    X(SetAccessMode)                                                                               \
    X(SetBlackOrWhiteVersion)                                                                      \
    X(GetTerminalParam)                                                                            \
    X(AuthGrade)                                                                                   \
    X(AuthGroup)                                                                                   \
    X(InitTerminal)                                                                                \
    X(DownLoadIcBlackOrWhite)                                                                      \
    X(CardIsBlackOrWhite)                                                                          \
    X(DownLoadIDBlackOrWhite)                                                                      \
    X(ClearBlackOrWhite)                                                                           \
    X(GetBlackOrWhiteCount)                                                                        \
    X(SetTerminalKey)                                                                              \
    X(SetTerminalTime)                                                                             \
    X(ComminateTest)                                                                               \
    X(SetTerminalIp)                                                                               \
    X(SetTerminalMac)                                                                              \
    X(SetTerminalPort)                                                                             \
    X(SetServerIp)                                                                                 \
    X(SetServerPort)                                                                               \
    X(SetPinIdAndPd)                                                                               \
    X(SetTerminalQuota)                                                                            \
    X(SetTerminalCardSector)                                                                       \
    X(SetCardTimeSegment)                                                                          \
    X(SetBeepTime)                                                                                 \
    X(SetAccessValidTime)                                                                          \
    X(SetSuperPassword)                                                                            \
    X(SetLCDTitle)

// The library's host-window layer, which the console needs on this system to
// receive what the library posts to its window. Resolved after the list above.
#define PROBE_HOST_LAYER(X)                                                                        \
    X(VelkCreateWindow)                                                                            \
    X(VelkDestroyWindow)                                                                           \
    X(VelkPumpMessages)                                                                            \
    X(VelkMessageFd)                                                                               \
    X(VelkLocalFree)                                                                               \
    X(VelkSetMessageBoxHandler)

// Looked up last and not required: a library without them (an older one)
// still binds, and the field stays empty.
#define PROBE_OPTIONAL(X) X(VelkLastErrorText)
