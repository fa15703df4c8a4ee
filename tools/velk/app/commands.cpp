// The command table. A new command is a cmd_<name>.cpp file with its Run
// function, declared in command.h, and one line here.
#include "core/command.h"

namespace velk::cli {

namespace {

// Each entry is a command's name, its one-line summary and its run function; card and paramcard
// also set a fourth field to true, the others leave it at its default. Commands() exposes this
// array as it is, so this order is the order callers see, as in help's list of hint candidates.
const Command kCommands[] = {
    {"ports", "list the serial ports the system knows", &RunPorts},
    {"sn", "read the serial number of the card on the reader", &RunSn},
    {"read", "read card blocks or sectors", &RunRead},
    {"write", "write a card block or sector", &RunWrite},
    {"purse", "purse (value block): init, add, dec, show", &RunPurse},
    {"led", "switch the terminal's light on or off", &RunLed},
    {"beep", "switch the terminal's beeper on or off", &RunBeep},
    {"watch", "print each card as it arrives on the reader", &RunWatch},
    {"records", "fetch stored records to a CSV file, or clear them", &RunRecords},
    {"list", "download, check, count or clear the black or white list", &RunList},
    {"config", "show or set the terminal's parameters", &RunConfig},
    {"clock", "set the terminal's clock to the host's", &RunClock},
    {"card", "issue, read, write, clear or blank the system's card record", &RunCard, true},
    {"paramcard", "write or clear a parameter card; write a card's purse sector", &RunParamCard,
     true},
    {"serve", "server mode: answer terminals that call in", &RunServe},
    {"finger", "fingerprint module: enrol, search or clear", &RunFinger},
    {"crypt", "DES: encipher or decipher data", &RunCrypt},
    {"fleet", "run sn, records fetch, clock sync, config or list download on many terminals",
     &RunFleet},
    {"batch", "run commands from a file or standard input in one session", &RunBatch},
    {"help", "this overview, or a topic: velk help exit-codes", &RunHelp},
};

} // namespace

// The span views the static array, so it stays valid for the program's lifetime.
std::span<const Command> Commands() {
    return kCommands;
}

} // namespace velk::cli
