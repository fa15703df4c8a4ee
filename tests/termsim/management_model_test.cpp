// The simulated terminal's record store, settings and card list, through
// whole frames, without a line.
#include "fleet.h"
#include "frames/frame.h"
#include "terminal.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velk::termsim;

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a payload in a complete frame addressed to terminal 1, the address each Terminal in these
// tests is built with. FrameSize gives the buffer that BuildFrame fills.
Bytes Frame(uint8_t command, const Bytes& payload) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

// Runs one request through HandleFrame and keeps only the bytes it reports writing, so a request
// that gets no reply comes back empty. network=false plays the serial line instead of TCP.
Bytes Handle(Terminal& t, const Bytes& request, bool network = true) {
    Bytes out(3000);
    out.resize(t.HandleFrame(request.data(), request.size(), out.data(), out.size(), network));
    return out;
}

TEST(TerminalRecords, HandedOutOldestFirstAndDropped) {
    Terminal t(1);
    const uint8_t uid[4] = {1, 2, 3, 4}, clock[7] = {};
    // 25 stored swipes is five more than one reply may carry, so the cap below is reached.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(t.Records().AddSwipe(uid, clock));
    // At most 20 per reply, whatever is asked.
    EXPECT_EQ(Handle(t, Frame(0x01, {0xFF, 0xFF})).size(), 9u + 20 * 28);
    // Counts go low byte first: {2, 0} asks for two records.
    EXPECT_EQ(Handle(t, Frame(0x01, {2, 0}))[7], 1) << "the oldest record first";
    // Deleting is answered over TCP only; on the serial line nobody waits for it.
    EXPECT_TRUE(Handle(t, Frame(0x02, {3, 0}), false).empty());
    // The unanswered delete still happened: 25 - 3 = 22 remain.
    EXPECT_EQ(t.Records().Size(), 22u);
    // Asking for 30 with 22 left empties the store and still succeeds with status 0.
    EXPECT_EQ(Handle(t, Frame(0x02, {30, 0})), Frame(0x02, {0}));
    EXPECT_EQ(t.Records().Size(), 0u);
    // Command 0x04 is answered with an empty payload, not even a status byte.
    EXPECT_EQ(Handle(t, Frame(0x04, {5, 0, 0, 0})), Frame(0x04, {}));
}

TEST(TerminalSettingsCommands, StoredAsSentAndRefusedWhenMalformed) {
    Terminal t(1);
    const Bytes password(8, 0x11), title(16, 0x22);
    // Both settings go through 0x52. The checks below show that the payload length alone, 8 or 16
    // bytes, decides which field is written.
    EXPECT_EQ(Handle(t, Frame(0x52, password)), Frame(0x52, {0}));
    EXPECT_EQ(Handle(t, Frame(0x52, title)), Frame(0x52, {0}));
    EXPECT_EQ(Bytes(t.Settings().superPassword.begin(), t.Settings().superPassword.end()),
              password);
    EXPECT_EQ(Bytes(t.Settings().lcdTitle.begin(), t.Settings().lcdTitle.end()), title);
    // Factory settings: 21 bytes, or 22 with a zero behind them.
    Bytes factory(22, 0x33);
    // Only the trailing zero makes 22 bytes acceptable. The next line sends the same 22 bytes of
    // 0x33 without it and gets status 7.
    factory[21] = 0;
    EXPECT_EQ(Handle(t, Frame(0x1E, factory)), Frame(0x1E, {0}));
    EXPECT_EQ(Handle(t, Frame(0x1E, Bytes(22, 0x33))), Frame(0x1E, {7}));
    EXPECT_EQ(Handle(t, Frame(0x23, {1, 2, 3})), Frame(0x23, {7})) << "3 bytes for a 2-byte value";
    // InitTerminal: factory state again.
    EXPECT_EQ(Handle(t, Frame(0x2E, {})), Frame(0x2E, {0}));
    // After 0x2E the title equals that of a default-constructed TerminalSettings, undoing the 0x52
    // write above.
    EXPECT_EQ(t.Settings().lcdTitle, TerminalSettings().lcdTitle);
}

TEST(TerminalSettingsCommands, InitKeepsTheSerialNumberAFleetGaveTheTerminal) {
    Terminal t(1);
    TerminalSettings factory;
    factory.serialNumber = FleetSerialNumber(41);
    t.SetFactorySettings(factory);
    EXPECT_EQ(Handle(t, Frame(0x52, Bytes(16, 0x22))), Frame(0x52, {0}));
    EXPECT_EQ(Handle(t, Frame(0x2E, {})), Frame(0x2E, {0}));
    EXPECT_EQ(t.Settings().lcdTitle, TerminalSettings().lcdTitle);
    const Bytes id = Handle(t, Frame(0x46, {}));
    ASSERT_GE(id.size(), 7u + 1 + 8);
    EXPECT_EQ(std::string(id.begin() + 8, id.begin() + 16), "VK100042");
}

TEST(TerminalCardList, DownloadsMustAddUpAndFit) {
    Terminal t(1);
    // Byte 0 is the entry count, followed by seven zero bytes. Each 5-byte entry is a card number,
    // low byte first (0x12345678), followed by its value 2.
    Bytes one = {1, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 2};
    EXPECT_EQ(Handle(t, Frame(0x2F, one)), Frame(0x2F, {0}));
    EXPECT_EQ(t.List().Lookup(0x12345678), 2);
    one[0] = 2; // says two entries, carries one
    EXPECT_EQ(Handle(t, Frame(0x2F, one)), Frame(0x2F, {7}));
    Bytes many(8 + 5 * 196, 0);
    many[0] = 196;
    // Every entry is the same zero card, so the loop ends only if each accepted download still
    // raises Count by 196.
    while (t.List().Count() + 196 <= CardList::kCapacity)
        ASSERT_EQ(Handle(t, Frame(0x2F, many)), Frame(0x2F, {0}));
    EXPECT_EQ(Handle(t, Frame(0x2F, many)), Frame(0x2F, {8})) << "the list is full";
}

} // namespace
