// Every terminal command of the library, once: its export name, its
// parameters after the session, and the call that runs it on a session `s`
// (a CDatagram&). command_exports.cpp makes from each row the flat export
// (on the default session) and, on Linux, its VelkSession twin (on a handle).
// A row whose parameters disagree with the header's declaration does not
// compile. Commas inside a call's braces would split the row: the
// configuration rows build their arguments with the helpers of
// command_args.h.
#pragma once

// X(name, (parameters), call)
#define VELK_COMMANDS(X)                                                                           \
    X(ReadCardSN, (int32_t addr, uint8_t * sn6), proto::ReadCardSN(s, addr, sn6))                  \
    X(ReadBlockData,                                                                               \
      (int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6, uint8_t* data16),        \
      proto::ReadBlockData(s, addr, block, keyType, key6, data16))                                 \
    X(WriteBlockData,                                                                              \
      (int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6, const uint8_t* data16),  \
      proto::WriteBlockData(s, addr, block, keyType, key6, data16))                                \
    X(AddCash,                                                                                     \
      (int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6, int32_t amount),         \
      proto::AddCash(s, addr, block, keyType, key6, amount))                                       \
    X(DecCash,                                                                                     \
      (int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6, int32_t amount),         \
      proto::DecCash(s, addr, block, keyType, key6, amount))                                       \
    X(InitBurse,                                                                                   \
      (int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6, int32_t amount),         \
      proto::InitBurse(s, addr, block, keyType, key6, amount))                                     \
    X(ReadSectorData,                                                                              \
      (int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6, uint8_t* data48),       \
      proto::ReadSectorData(s, addr, sector, keyType, key6, data48))                               \
    X(WriteSectorData,                                                                             \
      (int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6, const uint8_t* data48), \
      proto::WriteSectorData(s, addr, sector, keyType, key6, data48))                              \
    X(WriteSectorKey,                                                                              \
      (int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6,                         \
       const uint8_t* trailer16),                                                                  \
      proto::WriteSectorKey(s, addr, sector, keyType, key6, trailer16))                            \
    X(OpenLed, (int32_t addr), proto::OpenLed(s, addr))                                            \
    X(CloseLed, (int32_t addr), proto::CloseLed(s, addr))                                          \
    X(OpenBeep, (int32_t addr), proto::OpenBeep(s, addr))                                          \
    X(CloseBeep, (int32_t addr), proto::CloseBeep(s, addr))                                        \
    X(InitCard, (int32_t addr, uint32_t cardSn), cards::InitCard(s, addr, cardSn))                 \
    X(UnInitCard, (int32_t addr, uint32_t cardSn), cards::UnInitCard(s, addr, cardSn))             \
    X(WriteCard, (int32_t addr, uint32_t cardSn, const uint8_t* record),                           \
      cards::WriteCard(s, addr, cardSn, record))                                                   \
    X(UpdateCard, (int32_t addr, uint32_t cardSn, const uint8_t* record),                          \
      cards::WriteCard(s, addr, cardSn, record))                                                   \
    X(ClearCard, (int32_t addr, uint32_t cardSn), cards::ClearCard(s, addr, cardSn))               \
    X(ReadCard, (int32_t addr, uint32_t cardSn, uint8_t * record116),                              \
      cards::ReadCard(s, addr, cardSn, record116))                                                 \
    X(SetCardSector, (const uint8_t* sectors5), cards::SetCardSector(s, sectors5))                 \
    X(SetCardRootKey, (const uint8_t* transportKeys16, const uint8_t* rootKey16),                  \
      cards::SetCardRootKey(s, transportKeys16, rootKey16))                                        \
    X(GetAttendImage, (int32_t addr), proto::GetAttendImage(s, addr))                              \
    X(GetAttendGenchar, (int32_t addr, int32_t bufferId),                                          \
      proto::GetAttendGenchar(s, addr, bufferId))                                                  \
    X(GetRegmodel, (int32_t addr), proto::GetRegmodel(s, addr))                                    \
    X(GetStorechar, (int32_t addr, int32_t bufferId, int32_t page),                                \
      proto::GetStorechar(s, addr, bufferId, page))                                                \
    X(GetSearch,                                                                                   \
      (int32_t addr, int32_t bufferId, int32_t startPage, int32_t pageCount,                       \
       uint16_t * pageFound),                                                                      \
      proto::GetSearch(s, addr, bufferId, startPage, pageCount, pageFound))                        \
    X(GetAttendUpChar, (int32_t addr, int32_t bufferId),                                           \
      proto::GetAttendUpChar(s, addr, bufferId))                                                   \
    X(ClearImage, (int32_t addr), proto::ClearImage(s, addr))                                      \
    X(GetVfypwd, (int32_t addr), proto::GetVfypwd(s, addr))                                        \
    X(WriteFingerCard, (int32_t addr, const uint8_t* data8),                                       \
      proto::WriteFingerCard(s, addr, data8))                                                      \
    X(WriteParamCard, (int32_t addr, const uint8_t* paramRecord),                                  \
      cards::WriteParamCard(s, addr, paramRecord))                                                 \
    X(ClearWaterParamCard, (int32_t addr), cards::ClearWaterParamCard(s, addr))                    \
    X(WriteWaterBurse, (int32_t addr, const uint8_t* purseRecord),                                 \
      cards::WriteWaterBurse(s, addr, purseRecord))                                                \
    X(WriteChargeBurse, (int32_t addr, const uint8_t* purseRecord),                                \
      cards::WriteChargeBurse(s, addr, purseRecord))                                               \
    X(RecvRecord, (int32_t addr, int32_t * count, uint8_t * buffer, int32_t size),                 \
      mgmt::RecvRecord(s, addr, count, buffer, size))                                              \
    X(DeleteRecord, (int32_t addr, int32_t count), mgmt::DeleteRecord(s, addr, count))             \
    X(Re_RecvRecord, (int32_t addr, int32_t value, uint8_t * buffer, int32_t size),                \
      mgmt::Re_RecvRecord(s, addr, value, buffer, size))                                           \
    X(ClearRecord, (int32_t addr), mgmt::ClearRecord(s, addr))                                     \
    X(TerminalOutFactorySet, (int32_t addr, const uint8_t* block21),                               \
      Config(s, mgmt::Config::TerminalOutFactorySet, addr, Block(block21)))                        \
    X(ConfigTerminalParam, (int32_t addr, const uint8_t* param23),                                 \
      Config(s, mgmt::Config::ConfigTerminalParam, addr, Block(param23)))                          \
    X(SetTerminalAppType, (int32_t addr, int32_t type),                                            \
      Config(s, mgmt::Config::SetTerminalAppType, addr, Value(type)))                              \
    X(SetTerminalFlag, (int32_t addr, int32_t flag),                                               \
      Config(s, mgmt::Config::SetTerminalFlag, addr, Value(flag)))                                 \
    X(SetTerminalCommType, (int32_t addr, const uint8_t* block3),                                  \
      Config(s, mgmt::Config::SetTerminalCommType, addr, Block(block3)))                           \
    X(SetAddress, (int32_t addr, int32_t newAddr),                                                 \
      Config(s, mgmt::Config::SetAddress, addr, Value(newAddr)))                                   \
    X(SetRecordMode, (int32_t addr, const uint16_t* mode),                                         \
      Config(s, mgmt::Config::SetRecordMode, addr, Block(mode)))                                   \
    X(SetResponseTime, (int32_t addr, const uint16_t* time),                                       \
      Config(s, mgmt::Config::SetResponseTime, addr, Block(time)))                                 \
    X(SetCardInterval, (int32_t addr, const uint16_t* interval),                                   \
      Config(s, mgmt::Config::SetCardInterval, addr, Block(interval)))                             \
    X(SetLock, (int32_t addr, const uint16_t* lock),                                               \
      Config(s, mgmt::Config::SetLock, addr, Block(lock)))                                         \
    X(SetCardOverTime, (int32_t addr, const uint16_t* time),                                       \
      Config(s, mgmt::Config::SetCardOverTime, addr, Block(time)))                                 \
    X(SetAccessMode, (int32_t addr, int32_t mode),                                                 \
      Config(s, mgmt::Config::SetAccessMode, addr, Value(mode)))                                   \
    X(SetBlackOrWhiteVersion, (int32_t addr, int32_t version),                                     \
      Config(s, mgmt::Config::SetBlackOrWhiteVersion, addr, Value(version)))                       \
    X(GetTerminalParam, (int32_t addr, uint8_t * param23),                                         \
      Config(s, mgmt::Config::GetTerminalParam, addr, Out(param23)))                               \
    X(AuthGroup, (int32_t addr, const uint8_t* block255),                                          \
      Config(s, mgmt::Config::AuthGroup, addr, Block(block255)))                                   \
    X(AuthGrade, (int32_t addr, const uint8_t* block255),                                          \
      Config(s, mgmt::Config::AuthGroup, addr, Block(block255)))                                   \
    X(InitTerminal, (int32_t addr), Config(s, mgmt::Config::InitTerminal, addr))                   \
    X(SetTerminalKey, (int32_t addr, const uint8_t* key8a, const uint8_t* key8b),                  \
      Config(s, mgmt::Config::SetTerminalKey, addr, Blocks(key8a, key8b)))                         \
    X(SetTerminalTime, (int32_t addr, const uint8_t* time7),                                       \
      Config(s, mgmt::Config::SetTerminalTime, addr, Block(time7)))                                \
    X(ComminateTest, (int32_t addr, uint8_t * out8),                                               \
      Config(s, mgmt::Config::ComminateTest, addr, Out(out8)))                                     \
    X(SetTerminalIp, (int32_t addr, const uint8_t* block12),                                       \
      Config(s, mgmt::Config::SetTerminalIp, addr, Block(block12)))                                \
    X(SetTerminalMac, (int32_t addr, const uint8_t* mac6),                                         \
      Config(s, mgmt::Config::SetTerminalMac, addr, Block(mac6)))                                  \
    X(SetTerminalPort, (int32_t addr, int32_t port),                                               \
      Config(s, mgmt::Config::SetTerminalPort, addr, Value(port)))                                 \
    X(SetServerIp, (int32_t addr, const uint8_t* ip4),                                             \
      Config(s, mgmt::Config::SetServerIp, addr, Block(ip4)))                                      \
    X(SetServerPort, (int32_t addr, int32_t port),                                                 \
      Config(s, mgmt::Config::SetServerPort, addr, Value(port)))                                   \
    X(SetPinIdAndPd, (int32_t addr, int32_t pinId, int32_t password),                              \
      Config(s, mgmt::Config::SetPinIdAndPd, addr, Values(pinId, password)))                       \
    X(SetTerminalQuota, (int32_t addr, int32_t first, int32_t second),                             \
      Config(s, mgmt::Config::SetTerminalQuota, addr, Values(first, second)))                      \
    X(SetWuXianAddress, (int32_t addr, int32_t wirelessAddr),                                      \
      Config(s, mgmt::Config::SetWuXianAddress, addr, Value(wirelessAddr)))                        \
    X(SetTerminalCardSector, (int32_t addr, const uint8_t* sectors5),                              \
      Config(s, mgmt::Config::SetTerminalCardSector, addr, Block(sectors5)))                       \
    X(DownLoadFont, (int32_t addr, const uint8_t* font258),                                        \
      Config(s, mgmt::Config::DownLoadFont, addr, Block(font258)))                                 \
    X(GetTerminalSN, (int32_t addr, uint8_t * sn64),                                               \
      Config(s, mgmt::Config::GetTerminalSN, addr, Out(sn64)))                                     \
    X(SetTerminalSN, (int32_t addr, const uint8_t* sn8),                                           \
      Config(s, mgmt::Config::SetTerminalSN, addr, Block(sn8)))                                    \
    X(SetCardTimeSegment, (int32_t addr, const uint8_t* block33),                                  \
      Config(s, mgmt::Config::SetCardTimeSegment, addr, Block(block33)))                           \
    X(SetBeepTime, (int32_t addr, const uint8_t* block60),                                         \
      Config(s, mgmt::Config::SetBeepTime, addr, Block(block60)))                                  \
    X(SetAccessValidTime, (int32_t addr, const uint8_t* block5),                                   \
      Config(s, mgmt::Config::SetAccessValidTime, addr, Block(block5)))                            \
    X(SetSuperPassword, (int32_t addr, const uint8_t* password8),                                  \
      Config(s, mgmt::Config::SetSuperPassword, addr, Block(password8)))                           \
    X(SetLCDTitle, (int32_t addr, const uint8_t* title16),                                         \
      Config(s, mgmt::Config::SetLCDTitle, addr, Block(title16)))                                  \
    X(DownLoadIcBlackOrWhite, (int32_t addr, const uint8_t* list),                                 \
      mgmt::DownLoadIcBlackOrWhite(s, addr, list))                                                 \
    X(CardIsBlackOrWhite, (int32_t addr, uint32_t cardNo, uint8_t * out),                          \
      mgmt::CardIsBlackOrWhite(s, addr, cardNo, out))                                              \
    X(DownLoadIDBlackOrWhite, (int32_t addr, const uint8_t* list),                                 \
      mgmt::DownLoadIDBlackOrWhite(s, addr, list))                                                 \
    X(ClearBlackOrWhite, (int32_t addr), mgmt::ClearBlackOrWhite(s, addr))                         \
    X(GetBlackOrWhiteCount, (int32_t addr, uint32_t * count),                                      \
      mgmt::GetBlackOrWhiteCount(s, addr, count))
