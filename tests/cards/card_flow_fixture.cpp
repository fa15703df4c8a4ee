/*
 * Fixture methods over the serial rig. SetUp resets the session's card sectors and root key and
 * installs OnPrint as the simulator's printer. OnPrint collects step lines under mu_ until
 * TakeSteps swaps them out. TearDown removes the printer so no report reaches the fixture after
 * the test.
 */
#include "card_flow_fixture.h"

#include "session/install_settings.h"

#include <cstring>

namespace velk::test {

void CardFlowTest::SetUp() {
    RigTest::SetUp();
    // Every test starts from the session defaults.
    const uint8_t sectors[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(SetCardSector(sectors), VELK_OK);
    uint8_t transport[16];
    std::memset(transport, 0xFF, sizeof transport);
    ASSERT_EQ(SetCardRootKey(transport, Installation().rootKey.data()), VELK_OK);
    rig->sim.SetPrinter(&CardFlowTest::OnPrint, this);
}

void CardFlowTest::TearDown() {
    rig->sim.SetPrinter(nullptr, nullptr);
}

termsim::Installation CardFlowTest::Installation() {
    return termsim::Installation::FromSettings(LoadInstallSettings());
}

uint32_t CardFlowTest::Serial() {
    uint8_t sn[6] = {};
    EXPECT_EQ(ReadCardSN(1, sn), VELK_OK);
    // The first four serial bytes are joined low byte first, e.g. 01 02 03 04 gives 0x04030201;
    // sn[3] is cast first so the shift by 24 stays unsigned, and bytes 4 and 5 are unused.
    return static_cast<uint32_t>(sn[0] | sn[1] << 8 | sn[2] << 16) | static_cast<uint32_t>(sn[3])
                                                                         << 24;
}

termsim::SectorState CardFlowTest::State(uint8_t sector) {
    return rig->sim.WithTerminal([sector](termsim::Terminal& t) {
        return termsim::SectorStateOf(t.Card(), Installation(), sector);
    });
}

termsim::MifareCard CardFlowTest::Card() {
    return rig->sim.WithTerminal([](termsim::Terminal& t) { return t.Card(); });
}

std::vector<std::string> CardFlowTest::TakeSteps() {
    // The rig is pumped first so reports still pending reach OnPrint before the list is taken.
    rig->Pump(5);
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    out.swap(steps_);
    return out;
}

// The terminal reports "WriteSectorKey 10 key A: done": keep command and target.
void CardFlowTest::OnPrint(const char* line, void* context) {
    auto* self = static_cast<CardFlowTest*>(context);
    std::string s(line);
    const size_t key = s.find(" key ");
    // Lines without the marker are not steps and are dropped.
    if (key == std::string::npos) return;
    std::lock_guard lock(self->mu_);
    self->steps_.push_back(s.substr(0, key));
}

} // namespace velk::test
