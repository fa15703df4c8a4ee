/*
 * Handles the card options of the command line. HandleCardOption turns the codes of
 * CardLongOptions' entries into CardOptions. ApplyCardOptions then loads the installation
 * settings, issues the chosen keys onto the card of the simulator's terminal and prints the state
 * of each sector.
 */
#include "card_options.h"

#include "card_setup.h"
#include "session/install_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk::termsim {

namespace {

enum { kIssued = 512, kForeign, kOtherSector, kCardSectors };

// Base 0 accepts decimal, 0x hex or leading-0 octal. A comma may end the number as well as the
// string end, so list items parse too. The range is 0 to kSectors-1.
bool ParseSector(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (end == text || v < 0 || v >= MifareCard::kSectors) return false;
    out = static_cast<int>(v);
    return *end == '\0' || *end == ',';
}

// Needs exactly five comma-separated sectors. 1,2,3,4 fails on a missing comma, and 1,2,3,4,5,6 or
// a trailing comma fails on a comma after the fifth.
bool ParseSectors(const char* text, std::array<uint8_t, 5>& out) {
    const char* p = text;
    for (size_t i = 0; i < out.size(); ++i) {
        int v = 0;
        if (!ParseSector(p, v)) return false;
        out[i] = static_cast<uint8_t>(v);
        p = std::strchr(p, ',');
        if ((p == nullptr) != (i + 1 == out.size())) return false;
        if (p != nullptr) ++p;
    }
    return true;
}

} // namespace

std::vector<option> CardLongOptions() {
    return {
        {"issued", no_argument, nullptr, kIssued},
        {"foreign", no_argument, nullptr, kForeign},
        {"other-sector", required_argument, nullptr, kOtherSector},
        {"card-sectors", required_argument, nullptr, kCardSectors},
    };
}

const char* CardOptionsUsage() {
    return "card (keys of the installation that VELK100_SETTINGS describes):\n"
           "      --issued           the card starts issued by this installation\n"
           "      --foreign          the card starts issued by another installation\n"
           "      --other-sector N   sector N starts with another installation's keys\n"
           "      --card-sectors L   the five card sectors, e.g. 1,2,3,4,5 (default)\n";
}

// Returns true for every card code, even with a bad value, which is reported through error
// instead. False tells the caller the code is not a card option. --other-sector also refuses any
// comma.
bool HandleCardOption(int code, const char* arg, CardOptions& out, std::string& error) {
    switch (code) {
    case kIssued:
        out.issued = true;
        return true;
    case kForeign:
        out.foreign = true;
        return true;
    case kOtherSector:
        if (!ParseSector(arg, out.otherSector) || std::strchr(arg, ',') != nullptr)
            error = "--other-sector";
        return true;
    case kCardSectors:
        if (!ParseSectors(arg, out.sectors)) error = "--card-sectors";
        return true;
    default:
        return false;
    }
}

bool ApplyCardOptions(Simulator& sim, const CardOptions& options, bool quiet) {
    // With nothing asked for, the settings are not even loaded.
    if (!options.issued && !options.foreign && options.otherSector < 0) return true;
    const InstallSettings settings = LoadInstallSettings();
    // Settings problems are only printed; unusable CA, CB or RootKey settings stop the issuing.
    if (!settings.problems.empty())
        std::fprintf(stderr, "termsim: %s", DescribeSettingsProblems(settings).c_str());
    if (!settings.Usable(Setting::CA) || !settings.Usable(Setting::CB) ||
        !settings.Usable(Setting::RootKey)) {
        std::fprintf(stderr, "termsim: the installation keys are unusable: no card is issued\n");
        return false;
    }
    Installation inst = Installation::FromSettings(settings);
    inst.sectors = options.sectors;
    const Installation other = inst.Other();
    sim.WithTerminal([&](Terminal& t) {
        // Issuing runs in the order issued, foreign, other sector, so the later writes act on a
        // card the earlier ones changed.
        if (options.issued) IssueCard(t.Card(), inst);
        if (options.foreign) IssueCard(t.Card(), other);
        if (options.otherSector >= 0)
            IssueSector(t.Card(), other, static_cast<uint8_t>(options.otherSector));
    });
    if (quiet) return true;
    std::printf("termsim: card keys from %s\n",
                settings.source.empty() ? "the built-in defaults" : settings.source.c_str());
    sim.WithTerminal([&](Terminal& t) {
        for (uint8_t sector : inst.sectors)
            std::printf("termsim: sector %u: %s\n", sector,
                        SectorStateText(SectorStateOf(t.Card(), inst, sector)));
        // The other sector gets its own line only when it is not one of the five already printed.
        const bool listed = std::find(inst.sectors.begin(), inst.sectors.end(),
                                      options.otherSector) != inst.sectors.end();
        if (options.otherSector >= 0 && !listed)
            std::printf("termsim: sector %d: %s\n", options.otherSector,
                        SectorStateText(SectorStateOf(t.Card(), inst,
                                                      static_cast<uint8_t>(options.otherSector))));
    });
    return true;
}

} // namespace velk::termsim
