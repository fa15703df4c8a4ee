// The settings `velk config set` knows: one row per name, with the library
// export it goes to, the form and range of its value and the text for the
// usage. Reading a setting's words into the bytes or numbers the export
// takes, with every range checked before anything is sent. Pure: files and
// standard input are read by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::cli {

// One per settable name; cmd_config.cpp sends each with its export.
enum class SettingId {
    Param,
    AppType,
    Flag,
    CommType,
    Address,
    RecordMode,
    ResponseTime,
    CardInterval,
    Lock,
    CardOverTime,
    AccessMode,
    ListVersion,
    AuthGroup,
    TerminalKey,
    Ip,
    Mac,
    Port,
    ServerIp,
    ServerPort,
    Pin,
    Quota,
    WirelessAddress,
    CardSectors,
    Font,
    Sn,
    TimeSegments,
    BeepTimes,
    AccessValidTime,
    SuperPassword,
    LcdTitle,
};

// How a setting's value is written.
enum class ValueKind {
    Number,     // one whole number (decimal or 0x hex) within [low, high]
    TwoNumbers, // two whole numbers, each within [low, high]
    Hex,        // exactly `bytes` bytes in hex, or @FILE holding them
    Text,       // up to `bytes` bytes of text, zero bytes behind it
    Ipv4,       // a dotted-decimal IPv4 address
    Ipv4Three,  // three of them: address, mask, gateway
    Mac,        // 6 bytes in hex (colons allowed)
    Sectors,    // `bytes` sector numbers within [low, high], comma-separated
    SecretHex,  // exactly `bytes` bytes in hex, from the secret file only
    PinSecret,  // a number within [low, high]; the password (same range) from the secret file
};

struct SettingSpec {
    SettingId id;
    const char* name;       // as written on the command line
    const char* exportName; // the library export that sends it
    ValueKind kind;
    int64_t low = 0;
    int64_t high = 0;
    size_t bytes = 0;
    const char* value = ""; // the value's form, for the usage
    const char* help = "";  // what it sets, its range and unit
};

std::span<const SettingSpec> Settings();
const SettingSpec* FindSetting(const std::string& name);

// How many words follow the name on the command line.
size_t ValueWords(const SettingSpec& spec);
// True when part of the value comes from the secret file.
bool TakesSecret(const SettingSpec& spec);
// The usage lines of every setting.
std::string SettingsUsage();

// A setting read and checked, ready to send.
struct SettingValue {
    const SettingSpec* spec = nullptr;
    int64_t first = 0;          // Number, TwoNumbers, PinSecret
    int64_t second = 0;         // TwoNumbers; PinSecret: the password
    std::vector<uint8_t> bytes; // the block the export takes
    std::string shown;          // for the output: "(set)" for every secret
};

// Reads a setting from its words (a Hex value's @FILE already replaced by the
// file's text) and, for a secret, the secret file's text. On failure the
// error names the setting and the form and range it takes, never a secret.
std::optional<SettingValue> ParseSetting(const SettingSpec& spec,
                                         const std::vector<std::string>& words,
                                         const std::string& secret, std::string& error);

// A strict dotted-decimal IPv4 address: four numbers 0-255, no leading zeros
// or signs. The bytes in the order written.
bool ParseIpv4(const std::string& text, uint8_t out[4]);

} // namespace velk::cli
