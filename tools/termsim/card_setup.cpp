/*
 * Builds and inspects sector trailers the way an installation issues them. IssueSector derives a
 * sector's keys from the root key, the installation's constants, the card serial and the sector
 * number, packs them with the issued access bits into a trailer, and writes it raw into the
 * sector's trailer block. IssueCard does this for each of the installation's sectors.
 * SectorStateOf reads a trailer back and compares it byte for byte, first with the transport
 * trailer and then with the trailer IssueSector would write. Other gives a second installation
 * that differs only in its root key.
 */
#include "card_setup.h"

#include "cards/card_layout.h"

#include <cstring>

namespace velk::termsim {

namespace {

// The trailer is the fourth block of the sector. For example, with four blocks per sector, sector
// 2 gives block 2*4+3 = 11.
int TrailerBlock(uint8_t sector) {
    return sector * MifareCard::kBlocksPerSector + 3;
}

// Only the trailer's t.size() bytes are compared, so any later bytes of the raw block do not
// affect the result.
bool SameTrailer(const MifareCard::Block& raw, const cards::Trailer& t) {
    return std::memcmp(raw.data(), t.data(), t.size()) == 0;
}

// IssueSector and SectorStateOf both build the trailer here from the same inputs, so a sector
// written by one is recognised by the other as long as the serial and installation are unchanged.
cards::Trailer IssuedTrailer(const MifareCard& card, const Installation& inst, uint8_t sector) {
    const cards::SectorKeys keys =
        cards::DeriveSectorKeys(inst.rootKey.data(), inst.constants, CardSerial(card), sector);
    return cards::MakeTrailer(keys.a.data(), cards::kIssuedAccess, keys.b.data());
}

} // namespace

Installation Installation::FromSettings(const InstallSettings& settings) {
    Installation inst;
    // Only the first element of ca and cb is taken. The sectors are not read from the settings and
    // stay at their default of 1-5.
    inst.constants = {settings.values.ca[0], settings.values.cb[0]};
    std::memcpy(inst.rootKey.data(), settings.values.rootKey, inst.rootKey.size());
    return inst;
}

Installation Installation::Other() const {
    Installation other = *this;
    // XOR with 0x5A changes every byte of the root key while constants and sectors are copied
    // unchanged. Applying Other twice gives back the original key.
    for (auto& b : other.rootKey)
        b = static_cast<uint8_t>(b ^ 0x5A);
    return other;
}

uint32_t CardSerial(const MifareCard& card) {
    const auto sn = card.SerialNumber();
    // Serial bytes 01 02 03 04 give 0x04030201.
    return cards::ReadLe32(sn.data());
}

void IssueSector(MifareCard& card, const Installation& installation, uint8_t sector) {
    // An out-of-range sector is ignored and nothing is written.
    if (sector >= MifareCard::kSectors) return;
    const cards::Trailer t = IssuedTrailer(card, installation, sector);
    // The block starts zeroed, so any bytes after the trailer are written as zero.
    MifareCard::Block raw{};
    std::memcpy(raw.data(), t.data(), t.size());
    card.SetRaw(TrailerBlock(sector), raw);
}

void IssueCard(MifareCard& card, const Installation& installation) {
    // Sectors are issued in the order listed. A duplicate sector just rewrites the same trailer.
    for (uint8_t sector : installation.sectors)
        IssueSector(card, installation, sector);
}

const char* SectorStateText(SectorState s) {
    switch (s) {
    case SectorState::Transport:
        return "transport keys";
    case SectorState::Issued:
        return "issued";
    case SectorState::Other:
        return "other keys";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

SectorState SectorStateOf(const MifareCard& card, const Installation& installation,
                          uint8_t sector) {
    // An out-of-range sector is reported as Other and is not read.
    if (sector >= MifareCard::kSectors) return SectorState::Other;
    const auto& raw = card.Raw(TrailerBlock(sector));
    const uint8_t ff[cards::kKeyBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The transport check comes first: both keys all FF together with the transport access bits.
    if (SameTrailer(raw, cards::MakeTrailer(ff, cards::kTransportAccess, ff)))
        return SectorState::Transport;
    if (SameTrailer(raw, IssuedTrailer(card, installation, sector))) return SectorState::Issued;
    return SectorState::Other;
}

} // namespace velk::termsim
