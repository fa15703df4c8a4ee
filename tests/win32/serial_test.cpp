// The serial exchange on Windows against the terminal simulator: termsim runs
// on Linux on a pseudo-terminal that the Wine prefix links as a COM port,
// named by VELK_TEST_COM (scripts/windows.sh sets it up). Without it these
// tests are skipped.
#include "frames/frame.h"
#include "host_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using velk::wintest::HostWindow;

namespace {

constexpr int32_t kAddress = 1;
constexpr int32_t kKeyA = 0;
const uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::string TestPort() {
    const char* port = std::getenv("VELK_TEST_COM");
    return port ? port : "";
}

// One session and one open port for the whole suite: opening takes a second.
class Serial : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (TestPort().empty()) return;
        host = std::make_unique<HostWindow>();
        ASSERT_EQ(OpenVelk(host->handle(), 0), 1);
        opened = StartComm(TestPort().c_str(), "115200,n,8,0");
    }
    static void TearDownTestSuite() {
        if (!host) return;
        StopComm();
        CloseVelk();
        host.reset();
    }
    void SetUp() override {
        if (TestPort().empty()) GTEST_SKIP() << "VELK_TEST_COM names no port";
        ASSERT_EQ(opened, 1) << "StartComm(" << TestPort() << ")";
        SetWaitTime(5000);
        host->Clear();
    }

    static inline std::unique_ptr<HostWindow> host;
    static inline int32_t opened = 0;
};

TEST_F(Serial, RawBytesGoOutAndTheReplyReachesTheHostWindow) {
    uint8_t frame[16];
    const size_t size = velk::proto::BuildFrame(frame, sizeof frame, kAddress,
                                                0x06 /* card serial number */, nullptr, 0);
    ASSERT_EQ(WriteCommData(frame, static_cast<int32_t>(size)), 1);
    ASSERT_TRUE(host->PumpUntil([] { return !host->Frames().empty(); }, 10000));
    const auto& reply = host->Frames().front();
    ASSERT_GT(reply.size(), velk::proto::kCommandOffset);
    EXPECT_EQ(reply[velk::proto::kCommandOffset], 0x06);
    EXPECT_EQ(velk::proto::ReadLe16(reply.data() + velk::proto::kAddressOffset), kAddress);
    EXPECT_EQ(host->Received().size(), reply.size());
}

TEST_F(Serial, WritesAreRefusedWhenEmptyOrTooLong) {
    static uint8_t big[5001] = {};
    EXPECT_EQ(WriteCommData(big, 0), 0);
    EXPECT_EQ(WriteCommData(big, 5001), 0);
}

TEST_F(Serial, AnOpenPortCannotBeStartedAgain) {
    EXPECT_EQ(StartComm(TestPort().c_str(), "9600,n,8,0"), 0);
}

TEST_F(Serial, CardSerialNumberLightAndBeeper) {
    uint8_t sn[6] = {};
    ASSERT_EQ(ReadCardSN(kAddress, sn), VELK_OK);
    EXPECT_TRUE(std::any_of(sn, sn + 6, [](uint8_t b) { return b != 0; }));
    uint8_t again[6] = {};
    ASSERT_EQ(ReadCardSN(kAddress, again), VELK_OK);
    EXPECT_TRUE(std::equal(sn, sn + 6, again));
    EXPECT_EQ(OpenLed(kAddress), VELK_OK);
    EXPECT_EQ(CloseLed(kAddress), VELK_OK);
    EXPECT_EQ(OpenBeep(kAddress), VELK_OK);
    EXPECT_EQ(CloseBeep(kAddress), VELK_OK);
}

TEST_F(Serial, BlocksSectorsAndPurse) {
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(WriteBlockData(kAddress, 4, kKeyA, kTransportKey, data), VELK_OK);
    uint8_t read[16] = {};
    ASSERT_EQ(ReadBlockData(kAddress, 4, kKeyA, kTransportKey, read), VELK_OK);
    EXPECT_TRUE(std::equal(data, data + 16, read));

    uint8_t sector[48] = {};
    ASSERT_EQ(ReadSectorData(kAddress, 1, kKeyA, kTransportKey, sector), VELK_OK);
    EXPECT_TRUE(std::equal(data, data + 16, sector));

    ASSERT_EQ(InitBurse(kAddress, 5, kKeyA, kTransportKey, 100), VELK_OK);
    EXPECT_EQ(AddCash(kAddress, 5, kKeyA, kTransportKey, 50), VELK_OK);
    EXPECT_EQ(DecCash(kAddress, 5, kKeyA, kTransportKey, 30), VELK_OK);
}

TEST_F(Serial, AnUnansweredCommandEndsWithTheReplyTimer) {
    // Nobody answers address 77: the session window's timer ends the wait.
    SetWaitTime(300);
    uint8_t sn[6] = {};
    EXPECT_EQ(ReadCardSN(77, sn), VELK_NO_REPLY);
    // The line still works afterwards.
    SetWaitTime(5000);
    EXPECT_EQ(ReadCardSN(kAddress, sn), VELK_OK);
}

TEST_F(Serial, CardIsIssuedWrittenReadAndReturnedToTheTransportKeys) {
    uint8_t sn6[6] = {};
    ASSERT_EQ(ReadCardSN(kAddress, sn6), VELK_OK);
    const uint32_t sn = static_cast<uint32_t>(sn6[0] | sn6[1] << 8 | sn6[2] << 16) |
                        static_cast<uint32_t>(sn6[3]) << 24;

    // A card record: holder, record number, charge purse (offset 80) and
    // water purse (offset 98), each a value, a count and a date.
    uint8_t record[116] = {};
    std::memcpy(record, "WINE HOLDER", 11);
    const uint32_t number = 654321, charge = 2500, water = 300;
    std::memcpy(record + 40, &number, 4);
    std::memcpy(record + 80, &charge, 4);
    record[88] = 1;
    const uint8_t charged[6] = {25, 12, 31, 23, 59, 58};
    std::memcpy(record + 92, charged, 6);
    std::memcpy(record + 98, &water, 4);
    const uint8_t watered[6] = {25, 11, 2, 7, 30, 0};
    std::memcpy(record + 110, watered, 6);

    ASSERT_EQ(InitCard(kAddress, sn), VELK_OK);
    EXPECT_EQ(InitCard(kAddress, sn), VELK_REFUSED); // already keyed
    EXPECT_EQ(WriteCard(kAddress, sn, record), VELK_OK);
    uint8_t back[116] = {};
    EXPECT_EQ(ReadCard(kAddress, sn, back), VELK_OK);
    EXPECT_EQ(std::memcmp(back, record, 11), 0);
    EXPECT_EQ(std::memcmp(back + 40, &number, 4), 0);
    EXPECT_EQ(std::memcmp(back + 80, &charge, 4), 0);
    EXPECT_EQ(std::memcmp(back + 98, &water, 4), 0);
    // The issued sectors no longer answer to the transport key.
    uint8_t block[16] = {};
    EXPECT_NE(ReadBlockData(kAddress, 4, kKeyA, kTransportKey, block), VELK_OK);
    ASSERT_EQ(UnInitCard(kAddress, sn), VELK_OK);
    EXPECT_EQ(ReadBlockData(kAddress, 4, kKeyA, kTransportKey, block), VELK_OK);
}

} // namespace
