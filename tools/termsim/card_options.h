// termsim's card options: start with a card already issued by this
// installation (the one VELK100_SETTINGS describes, as the library reads it),
// one of another installation, or one sector keyed by another installation.
#pragma once

#include "simulator.h"

#include <array>
#include <getopt.h>
#include <string>
#include <vector>

namespace velk::termsim {

struct CardOptions {
    bool issued = false;                              // --issued
    bool foreign = false;                             // --foreign
    int otherSector = -1;                             // --other-sector N
    std::array<uint8_t, 5> sectors = {1, 2, 3, 4, 5}; // --card-sectors a,b,c,d,e
};

// Long options handled here; their codes do not collide with main's.
std::vector<option> CardLongOptions();
const char* CardOptionsUsage();
// True when `code` is one of this file's options; error is set for a bad value.
bool HandleCardOption(int code, const char* arg, CardOptions& out, std::string& error);
// Prepares the card on the reader. Prints what it did (never a key) unless quiet.
// False, after telling why, when the installation keys it needs are unusable
// (the library would refuse them too: never the built-in keys in their place).
bool ApplyCardOptions(Simulator& sim, const CardOptions& options, bool quiet);

} // namespace velk::termsim
