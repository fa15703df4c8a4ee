// What the card and paramcard commands share: the card sectors and root key
// options (handed to SetCardSector/SetCardRootKey once the session is open),
// the serial number of the card on the reader, and reading a JSON document
// from a file or standard input.
#pragma once

#include "core/command.h"
#include "core/json_reader.h"
#include "velk100.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velk::cli {

// --sectors a,b,c,d,e and --root-key-file FILE.
struct CardOptions {
    std::optional<std::array<uint8_t, 5>> sectors;
    std::optional<std::array<uint8_t, 16>> rootKey; // never shown
};
void ReadCardOptions(Args& args, CardOptions& out);
extern const char* const kCardOptionsUsage;

// Without VELK100_SETTINGS the library writes cards with its built-in keys,
// which anyone can read in its source: told on standard error (this line) by
// the commands that issue or write cards.
extern const char* const kBuiltInKeysNotice;
void NoteBuiltInKeys();
// For result 7 of a card command, the library's reason in brackets when it
// gave one (an unusable settings file); "" otherwise.
std::string KeyRefusalReason(int32_t result);

// Hands the options to the open session. 0, or the exit status after telling why.
int ApplyCardOptions(VelkSession* session, const CardOptions& options, Report& report);

// The card on the reader: its 32-bit serial number (bytes 0-3 of ReadCardSN,
// little-endian, as the card keys take it) and those bytes in hex, as shown.
struct CardSerial {
    uint32_t number = 0;
    std::string text;
};
// 0, or the result code after telling why (what names the command).
int ReadCardSerial(VelkSession* session, int32_t address, const std::string& what, Report& report,
                   CardSerial& out);

// Reads a JSON object from FILE, or from standard input for "-". False with
// an error naming the file (and the place in it) otherwise.
bool ReadJsonDocument(const std::string& file, json::Object& out, std::string& error);

} // namespace velk::cli
