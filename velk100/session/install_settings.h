// Installation settings: the values every card and terminal of one
// installation must agree on, read from a text file when a session opens.
//
// The file is named by the environment variable VELK100_SETTINGS. Only
// without the variable do the built-in defaults hold; their keys are public,
// so cards issued with them are open to anyone. Once the variable is set (even
// to nothing) the file it names must be used, or no key is:
//
// - It must be a regular file that can be read: a missing file, a directory,
//   a FIFO or a device is refused at once (never waited on).
// - It must be UTF-8 (or ASCII) text: a leading UTF-8 byte-order mark is
//   skipped; a UTF-16 byte-order mark or a NUL byte makes the whole file
//   unusable, session options included.
// - It must name every installation key (ca, cb, root_key, param_card_key:
//   the hex settings), and nothing the table does not know: a missing key, an
//   unknown name or a line that names no setting makes every key unusable
//   (the session options of the file still apply).
//
// A file with only session options therefore sets those options, and the
// card commands refuse with 7: card work needs the keys written out.
//
// Format: one `name = value` per line; blank lines are ignored; `#` starts a
// comment that runs to the end of the line; names are matched without regard
// to case. Values are hexadecimal, two digits per byte, most significant
// digit first; spaces between the digits are allowed.
//
//   # card keys of the installation
//   ca             = 5A                                  # 1 byte
//   cb             = C3                                  # 1 byte
//   root_key       = 0123456789ABCDEF FEDCBA9876543210   # 16 bytes
//   param_card_key = 71776572747A                        # 6 bytes
//   reply_assembly     = on                              # session options: 0/1, on/off
//   frame_end_delivery = on
//   server_max_connections = 256                         # a whole number, in decimal
//   no_fixed_pauses    = on
//
// Settings:
//   ca, cb          the two derivation constants of the sector keys (1 byte each)
//   root_key        the session's root key until SetCardRootKey replaces it
//                   (16 bytes: 0-7 root half for key A, 8-15 for key B)
//   param_card_key  keys A and B of sector 0 of every parameter card (6 bytes)
//   reply_assembly, frame_end_delivery
//                   session options of a serial session, off by default (see
//                   VelkSetSessionOption in velk100.h); the value is 0, 1, on or
//                   off, in any case
//   server_max_connections
//                   how many terminal connections server mode serves at once,
//                   1-4096 (default 256); a terminal that calls while that many
//                   are served is accepted and closed at once (a decimal number)
//   no_fixed_pauses the session option of every session that skips the fixed
//                   pauses of StartComm, StopComm, StartServerListen and
//                   StopServerListen; off by default, written as the two above
//
// A setting whose value is malformed (wrong length, not hex, given twice, or
// its line not in `name = value` form) keeps no value at all: the commands
// that need it refuse with result 7 and send nothing. The session reports
// every problem once, naming the file, the line and the setting, never a
// value. A session option whose line is malformed stays off; a number whose
// line is malformed or out of range keeps its default.
//
// Pure: the parser has no OS calls; the loader reads through os/regular_file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class Setting : uint8_t {
    CA,
    CB,
    RootKey,
    ParamCardKey,
    ReplyAssembly,
    FrameEndDelivery,
    ServerMaxConnections,
    NoFixedPauses,
};
constexpr size_t kSettingCount = 8;

// How a value is written: hex bytes, a switch (0, 1, on, off) kept as one
// byte 0 or 1, or a decimal number within the setting's range, kept as a
// uint32_t.
enum class SettingKind : uint8_t { Hex, Switch, Number };

constexpr uint32_t kDefaultServerMaxConnections = 256;
constexpr uint32_t kMaxServerMaxConnections = 4096;

// The values; each is kept as the bytes the file gives.
struct SettingValues {
    uint8_t ca[1];
    uint8_t cb[1];
    uint8_t rootKey[16];
    uint8_t paramCardKey[6];
    uint8_t replyAssembly[1];    // 0 or 1
    uint8_t frameEndDelivery[1]; // 0 or 1
    uint32_t serverMaxConnections[1];
    uint8_t noFixedPauses[1]; // 0 or 1
};

// One row of the settings table. To add a setting: a field in SettingValues,
// an entry in Setting and a row in the table (install_settings.cpp) with its
// built-in default.
struct SettingInfo {
    Setting id;
    const char* name; // as written in the file
    size_t offset;    // of the field in SettingValues
    size_t size;      // bytes
    SettingKind kind = SettingKind::Hex;
    uint32_t low = 0, high = 0; // the range of a Number
};

const SettingInfo& SettingInfoOf(Setting s);
SettingValues DefaultSettingValues();

struct SettingsProblem {
    enum Kind : uint8_t {
        Malformed,   // a known setting whose value is not `size` hex bytes (not a switch,
                     // not a number in range)
        Duplicate,   // a known setting given a second time
        NotASetting, // a line not of the form name = value (naming a known setting or not)
        UnknownName, // a name the table does not know
        TooLarge,    // the file is larger than kMaxSettingsFile
        NotText,     // a UTF-16 byte-order mark or a NUL byte: not UTF-8 text
        Missing,     // an installation key the file does not give
        NoFileName,  // the variable is set but empty
        CannotRead,  // the file cannot be opened or read (error: errno)
        NotAFile,    // a directory, FIFO, device or socket
    };
    Kind kind;
    size_t line = 0; // 1-based; 0 for the whole file
    bool hasSetting = false;
    Setting setting = Setting::CA;
    int error = 0; // CannotRead: the system's error number
};

constexpr size_t kMaxSettingsFile = 64 * 1024;

struct InstallSettings {
    SettingValues values = DefaultSettingValues();
    uint32_t malformed = 0; // bit (1 << Setting): no usable value
    uint32_t given = 0;     // bit (1 << Setting): a line of the file gives it
    bool fromFile = false;  // false: VELK100_SETTINGS is unset, the built-in defaults hold
    std::string source;     // the file read; empty when the defaults hold
    std::vector<SettingsProblem> problems;

    bool Usable(Setting s) const { return (malformed & Bit(s)) == 0; }
    // A switch that is usable and on.
    bool On(Setting s) const;
    // A number's value; its built-in default when it is not usable.
    uint32_t Number(Setting s) const;
    void MarkMalformed(Setting s) { malformed |= Bit(s); }
    void MarkUsable(Setting s) { malformed &= ~Bit(s); }
    // Every installation key (each hex setting) unusable.
    void MarkKeysUnusable();
    // A file of session options alone: it names no key, and its only key
    // problems are the missing keys (told when a card command refuses, not
    // when the session opens).
    bool OptionsOnly() const;
    static uint32_t Bit(Setting s) { return 1u << static_cast<unsigned>(s); }
};

// Parses the lines of settings text (any bytes, any length): each value, its
// problems, and those that make every key unusable (an unknown name, a line
// that names no setting) or every setting (text that is not UTF-8).
InstallSettings ParseInstallSettings(std::string_view text);
// The text of a whole settings file: ParseInstallSettings, and every key
// unusable unless the file gives all of them.
InstallSettings ParseSettingsFile(std::string_view text);

constexpr const char* kSettingsVariable = "VELK100_SETTINGS";

// Reads the file named by VELK100_SETTINGS; the built-in defaults only
// without the variable.
InstallSettings LoadInstallSettings();
// Reads one file; a file that cannot be read leaves every setting unusable.
InstallSettings LoadInstallSettingsFile(const std::string& path);

// The report of the problems, one line each, naming the file, the line and
// the setting; never a value or any text of the file. Empty without problems.
std::string DescribeSettingsProblems(const InstallSettings& settings);
// The first line of the report that makes an installation key unusable; ""
// when every key is usable.
std::string DescribeKeyProblem(const InstallSettings& settings);

} // namespace velk
