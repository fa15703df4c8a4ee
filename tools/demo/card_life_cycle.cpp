/*
 * Takes a card on the simulated reader through its whole life: blank, serial number read, derived
 * keys written, a record written and read back, the charge purse topped up, a foreign card
 * refused, the sectors cleared, and transport keys restored, then writes and clears a parameter
 * card. Each library call goes through demo.step with the status it must return, and demo.check
 * records conditions on the bytes read back. Between steps the card on the simulator's terminal is
 * replaced or restored directly through WithTerminal. The steps depend on their order: each read
 * expects the state the previous writes left on the card.
 */
#include "card_life_cycle.h"

#include "card_setup.h"
#include "session/install_settings.h"
#include "velk100.h"

#include <cstdio>
#include <cstring>
#include <vector>

using velk::termsim::MifareCard;
using velk::termsim::Terminal;

namespace {

using Bytes = std::vector<uint8_t>;
// Terminal address every command in the demo is sent to.
constexpr int32_t kAddress = 1;
// The card record is 116 bytes: holder text at 0, record number at 40, and two 18-byte purses at
// 80 and 98, so the water purse ends exactly at 116.
constexpr size_t kRecordBytes = 116;
constexpr size_t kChargePurse = 80; // S4
constexpr size_t kWaterPurse = 98;  // S5

// Least significant byte first: 2500 (0x9C4) is stored as C4 09 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Le32(const uint8_t* p) {
    // p[3] is widened to 32 bits before the shift by 24, so a top byte of 0x80 or more does not
    // overflow a signed int.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Which installation keys the session takes from where: never the keys.
void ShowInstallation() {
    const velk::InstallSettings s = velk::LoadInstallSettings();
    auto state = [&](velk::Setting id) { return s.Usable(id) ? "(set)" : "(unusable)"; };
    // Names the settings file only when the settings were loaded from one; otherwise the built-in
    // defaults.
    std::printf("installation keys from %s: CA %s, CB %s, root key %s, parameter-card key %s\n",
                !s.fromFile ? "the built-in defaults" : s.source.c_str(), state(velk::Setting::CA),
                state(velk::Setting::CB), state(velk::Setting::RootKey),
                state(velk::Setting::ParamCardKey));
}

void ShowPurse(const char* name, const uint8_t* p) {
    // Purse layout: LE32 value at 0, two LE16 words at 4 and 6, LE32 field at 8, six date and time
    // bytes at 12 to 17; the first of those is printed after a literal "20" as the century.
    std::printf(
        "        %s purse %u (words %04X %04X), field %u, 20%02u-%02u-%02u %02u:%02u:%02u\n", name,
        Le32(p), Le16(p + 4), Le16(p + 6), Le32(p + 8), p[12], p[13], p[14], p[15], p[16], p[17]);
}

void ShowRecord(const uint8_t* r) {
    std::printf("      record number %u, holder \"%.15s\"\n", Le32(r + 40),
                reinterpret_cast<const char*>(r));
    ShowPurse("charge", r + kChargePurse);
    ShowPurse("water ", r + kWaterPurse);
}

Bytes SampleRecord() {
    Bytes r(kRecordBytes, 0);
    const char holder[] = "DEMO HOLDER 01";
    std::memcpy(r.data(), holder, sizeof holder - 1);
    PutLe32(r.data() + 40, 123456); // record number, six digits at most
    PutLe32(r.data() + kChargePurse, 2500);
    // The purse's field at offset 8 starts at 1.
    PutLe32(r.data() + kChargePurse + 8, 1);
    const uint8_t charged[6] = {25, 12, 31, 23, 59, 58};
    std::memcpy(r.data() + kChargePurse + 12, charged, 6);
    PutLe32(r.data() + kWaterPurse, 300);
    const uint8_t watered[6] = {25, 11, 2, 7, 30, 0};
    std::memcpy(r.data() + kWaterPurse + 12, watered, 6);
    return r;
}

// Whether the card on the reader is as it left the factory.
bool IsBlank(velk::termsim::Simulator& sim) {
    // Builds a factory card that carries the same first four bytes of block 0 as the card on the
    // reader, then compares every block; any difference means the card is not blank.
    return sim.WithTerminal([](Terminal& t) {
        const auto& maker = t.Card().Raw(0);
        const MifareCard blank({maker[0], maker[1], maker[2], maker[3]});
        for (int b = 0; b < MifareCard::kBlocks; ++b)
            if (t.Card().Raw(b) != blank.Raw(b)) return false;
        return true;
    });
}

} // namespace

void CardLifeCycle(velk::termsim::Simulator& sim, const DemoHooks& demo) {
    std::printf("\n== Card issuing: a blank card through its life cycle ==\n");
    ShowInstallation();
    // A default MifareCard is the blank card the life cycle starts from.
    sim.WithTerminal([](Terminal& t) { t.Card() = MifareCard(); });
    std::printf("(a blank card is put on the reader)\n");

    uint8_t sn6[6] = {};
    demo.step("ReadCardSN", VELK_OK, [&] { return ReadCardSN(kAddress, sn6); });
    const uint32_t sn = Le32(sn6); // the serial number the keys derive from
    std::printf("      card serial number %08X\n", sn);

    demo.step("InitCard: derived keys into S1-S5", VELK_OK, [&] { return InitCard(kAddress, sn); });
    // The second InitCard must fail, because the card's keys are no longer the transport keys
    // after the first.
    demo.step("InitCard again: refused at the first trailer", VELK_REFUSED,
              [&] { return InitCard(kAddress, sn); });

    const Bytes record = SampleRecord();
    demo.step("WriteCard: the card record into S1, S2, S4, S5", VELK_OK,
              [&] { return WriteCard(kAddress, sn, record.data()); });
    uint8_t back[kRecordBytes] = {};
    // The record is printed only on success; the check below runs either way, and on failure it
    // sees the zeros back started with.
    if (demo.step("ReadCard", VELK_OK, [&] { return ReadCard(kAddress, sn, back); }) == VELK_OK)
        ShowRecord(back);
    demo.check(Le32(back + 40) == 123456 && Le32(back + kChargePurse) == 2500,
               "record read back as written");

    // Top-up block of 22 bytes: serial number at 0, new charge value at 4, count word at 8, date
    // at 16. Example: 2500 read back plus 500 gives 3000, the value checked after the reread.
    uint8_t purse[22] = {};
    PutLe32(purse, sn);
    PutLe32(purse + 4, Le32(back + kChargePurse) + 500);
    purse[8] = 0x01; // word A: a top-up count
    const uint8_t toppedUp[6] = {26, 1, 15, 9, 45, 10};
    std::memcpy(purse + 16, toppedUp, 6);
    demo.step("WriteChargeBurse: charge purse topped up by 500", VELK_OK,
              [&] { return WriteChargeBurse(kAddress, purse); });
    if (demo.step("ReadCard", VELK_OK, [&] { return ReadCard(kAddress, sn, back); }) == VELK_OK)
        ShowPurse("charge", back + kChargePurse);
    demo.check(Le32(back + kChargePurse) == 3000, "charge purse 3000");

    // Another installation's card on the reader: its keys are not ours.
    const MifareCard ours = sim.WithTerminal([](Terminal& t) { return t.Card(); });
    sim.WithTerminal([](Terminal& t) {
        // Builds our installation from the same settings the session loads, then issues the fresh
        // card under mine.Other(), whose keys differ from ours.
        const auto mine = velk::termsim::Installation::FromSettings(velk::LoadInstallSettings());
        t.Card() = MifareCard();
        velk::termsim::IssueCard(t.Card(), mine.Other());
    });
    std::printf("(a card issued by another installation is put on the reader)\n");
    demo.step("ReadCard: refused (bare status reply)", VELK_BAD_LENGTH,
              [&] { return ReadCard(kAddress, sn, back); });
    sim.WithTerminal([&](Terminal& t) { t.Card() = ours; });
    std::printf("(our card is put back)\n");

    demo.step("ClearCard: S1-S5 zeroed", VELK_OK, [&] { return ClearCard(kAddress, sn); });
    // The record sectors are now all zero, and zeros do not carry valid check bytes, so the read
    // fails with a checksum error instead of returning data.
    demo.step("ReadCard: zeros lack their check bytes", VELK_BAD_CHECKSUM,
              [&] { return ReadCard(kAddress, sn, back); });
    demo.step("UnInitCard: transport keys back", VELK_OK, [&] { return UnInitCard(kAddress, sn); });
    // After UnInitCard every block must match a factory card again, trailers included.
    const bool blank = IsBlank(sim);
    std::printf("      the card is %s\n", blank ? "blank again" : "NOT blank");
    demo.check(blank, "card blank again");

    std::printf("\n== A parameter card ==\n");
    // Parameter bytes 1 to 28, so a misplaced byte is easy to spot.
    uint8_t param[28];
    for (size_t i = 0; i < sizeof param; ++i)
        param[i] = static_cast<uint8_t>(i + 1);
    demo.step("WriteParamCard: sector 0 under the parameter-card key", VELK_OK,
              [&] { return WriteParamCard(kAddress, param); });
    demo.step("WriteParamCard again: refused at the trailer", VELK_REFUSED,
              [&] { return WriteParamCard(kAddress, param); });
    demo.step("ClearWaterParamCard: emptied, transport keys back", VELK_OK,
              [&] { return ClearWaterParamCard(kAddress); });
    const uint8_t transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t block[16] = {1};
    // This read succeeds only if ClearWaterParamCard put the transport keys back on sector 0.
    demo.step("ReadBlockData block 1 with the transport key", VELK_OK,
              [&] { return ReadBlockData(kAddress, 1, 0, transport, block); });
    demo.check(IsBlank(sim), "parameter card blank again");
}
