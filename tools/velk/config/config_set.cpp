/*
 * Turns the words after velk config set into checked setting values and sends them to the
 * terminal. TakeSettings gathers every remaining word and splits them into setting names and their
 * value words. It reads at most one secret from --secret-file, parses every setting, and moves the
 * address setting to the end. Only then does the caller open the line and pass the list to
 * SendSettings, which sends each value through Send in order. ReadSmallFile and ExpandHexFile
 * supply file contents for the secret and for @FILE hex.
 */
#include "config/config_set.h"

#include "core/suggest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace velk::cli {

namespace {

// Maps each SettingId to its session export. Numbers arrive narrowed to int32 (first, second). The
// exports that take a 16-bit word by pointer get word, the low 16 bits of first, so 70000 arrives
// as 4464. Byte settings pass the parsed bytes, and the terminal key passes them as two halves,
// bytes and bytes + 8.
int32_t Send(VelkSession* session, int32_t addr, const SettingValue& v) {
    const auto first = static_cast<int32_t>(v.first);
    const auto second = static_cast<int32_t>(v.second);
    const auto word = static_cast<uint16_t>(v.first);
    const uint8_t* bytes = v.bytes.data();
    switch (v.spec->id) {
    case SettingId::Param:
        return VelkSessionConfigTerminalParam(session, addr, bytes);
    case SettingId::AppType:
        return VelkSessionSetTerminalAppType(session, addr, first);
    case SettingId::Flag:
        return VelkSessionSetTerminalFlag(session, addr, first);
    case SettingId::CommType:
        return VelkSessionSetTerminalCommType(session, addr, bytes);
    case SettingId::Address:
        return VelkSessionSetAddress(session, addr, first);
    case SettingId::RecordMode:
        return VelkSessionSetRecordMode(session, addr, &word);
    case SettingId::ResponseTime:
        return VelkSessionSetResponseTime(session, addr, &word);
    case SettingId::CardInterval:
        return VelkSessionSetCardInterval(session, addr, &word);
    case SettingId::Lock:
        return VelkSessionSetLock(session, addr, &word);
    case SettingId::CardOverTime:
        return VelkSessionSetCardOverTime(session, addr, &word);
    case SettingId::AccessMode:
        return VelkSessionSetAccessMode(session, addr, first);
    case SettingId::ListVersion:
        // Cast through uint32 so that a version up to 0xFFFFFFFF keeps all 32 bits; 0xFFFFFFFF
        // reaches the export as -1.
        return VelkSessionSetBlackOrWhiteVersion(
            session, addr, static_cast<int32_t>(static_cast<uint32_t>(v.first)));
    case SettingId::AuthGroup:
        return VelkSessionAuthGroup(session, addr, bytes);
    case SettingId::TerminalKey:
        return VelkSessionSetTerminalKey(session, addr, bytes, bytes + 8);
    case SettingId::Ip:
        return VelkSessionSetTerminalIp(session, addr, bytes);
    case SettingId::Mac:
        return VelkSessionSetTerminalMac(session, addr, bytes);
    case SettingId::Port:
        return VelkSessionSetTerminalPort(session, addr, first);
    case SettingId::ServerIp:
        return VelkSessionSetServerIp(session, addr, bytes);
    case SettingId::ServerPort:
        return VelkSessionSetServerPort(session, addr, first);
    case SettingId::Pin:
        return VelkSessionSetPinIdAndPd(session, addr, first, second);
    case SettingId::Quota:
        return VelkSessionSetTerminalQuota(session, addr, first, second);
    case SettingId::WirelessAddress:
        return VelkSessionSetWuXianAddress(session, addr, first);
    case SettingId::CardSectors:
        return VelkSessionSetTerminalCardSector(session, addr, bytes);
    case SettingId::Font:
        return VelkSessionDownLoadFont(session, addr, bytes);
    case SettingId::Sn:
        return VelkSessionSetTerminalSN(session, addr, bytes);
    case SettingId::TimeSegments:
        return VelkSessionSetCardTimeSegment(session, addr, bytes);
    case SettingId::BeepTimes:
        return VelkSessionSetBeepTime(session, addr, bytes);
    case SettingId::AccessValidTime:
        return VelkSessionSetAccessValidTime(session, addr, bytes);
    case SettingId::SuperPassword:
        return VelkSessionSetSuperPassword(session, addr, bytes);
    case SettingId::LcdTitle:
        return VelkSessionSetLCDTitle(session, addr, bytes);
    }
    // An id with no case falls out of the switch, and SendSettings then reports this code as that
    // setting's failure.
    return VELK_OUT_OF_RANGE;
}

} // namespace

// Reads at most limit bytes, with "-" meaning standard input, which is left open. The size is
// checked only after each read, so one chunk past the limit is read and the loop stops at the next
// pass. With limit 4096, a 10000-byte file stops at 8192 and is refused as too long. A read error
// also sets error.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= limit)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (failed) error = "cannot read " + path;
    if (!failed && text.size() > limit)
        error = path + " is longer than " + std::to_string(limit) + " bytes";
    return error.empty();
}

// Only a word starting with @ is changed: it is replaced by the text of the named file, at most 64
// KiB, still unparsed. Any other word passes through unchanged.
bool ExpandHexFile(std::string& word, std::string& error) {
    if (word.empty() || word[0] != '@') return true;
    constexpr size_t kLimit = 64 * 1024;
    std::string text;
    if (!ReadSmallFile(word.substr(1), kLimit, text, error)) return false;
    word = text;
    return true;
}

bool TakeSettings(Args& args, const std::optional<std::string>& secretFile,
                  std::vector<SettingValue>& values, std::string& error) {
    const auto fail = [&error](std::string text) {
        error = std::move(text);
        return false;
    };
    values.clear();
    std::vector<std::string> words;
    std::vector<size_t> places; // of each word, for errors that must not repeat it
    while (auto w = args.Next()) {
        words.push_back(*w);
        places.push_back(args.LastPlace());
    }
    if (!args.Finish()) return fail(args.Error());
    if (words.empty()) return fail("name a setting to set");

    struct Given {
        const SettingSpec* spec;
        std::vector<std::string> words;
    };
    std::vector<Given> given;
    const SettingSpec* secretSpec = nullptr;
    // Walks name by name: a known name with n value words moves i on by 1 + n, so the next word
    // read is again taken as a name.
    for (size_t i = 0; i < words.size();) {
        const SettingSpec* spec = FindSetting(words[i]);
        // A word behind a secret's name may be the secret itself: never repeated.
        if (spec == nullptr && !given.empty() && TakesSecret(*given.back().spec))
            return fail(std::string(given.back().spec->name) +
                        " takes its secret from --secret-file FILE, never from the command line");
        // Never repeated either: it may be a secret given in the wrong place.
        if (spec == nullptr) {
            // A hint names a setting, and only a word near a name gets one.
            std::vector<std::string_view> names;
            for (const SettingSpec& s : Settings())
                names.push_back(s.name);
            const std::string near = Nearest(words[i], names);
            // The error gives the word's place, not the word itself, so a secret typed in the
            // wrong place is not printed.
            return fail("unknown setting (" + args.PlaceOf(places[i]) + " after the command" +
                        (near.empty() ? "" : "; did you mean " + near + "?") + ")");
        }
        for (const Given& g : given)
            if (g.spec == spec) return fail(std::string(spec->name) + " given twice");
        const size_t n = ValueWords(*spec);
        // words.size() - i - 1 is the number of words left after the name; it cannot wrap because
        // i < words.size(). A setting that needs 2 words with only 1 left is refused.
        if (words.size() - i - 1 < n)
            return fail(std::string(spec->name) + " takes " + spec->value);
        Given g{spec, std::vector<std::string>(words.begin() + static_cast<ptrdiff_t>(i + 1),
                                               words.begin() + static_cast<ptrdiff_t>(i + 1 + n))};
        // Only the first value word of a Hex setting may be @FILE.
        if (spec->kind == ValueKind::Hex) {
            std::string why;
            if (!ExpandHexFile(g.words[0], why)) return fail(std::string(spec->name) + ": " + why);
        }
        if (TakesSecret(*spec)) {
            if (secretSpec != nullptr)
                return fail("one secret per run: " + std::string(secretSpec->name) + " and " +
                            spec->name);
            secretSpec = spec;
        }
        given.push_back(std::move(g));
        i += 1 + n;
    }
    std::string secret;
    // --secret-file is required exactly when a secret setting was named. Its text, at most 4096
    // bytes, goes only to that setting's parse; every other setting is parsed with no secret.
    if (secretSpec != nullptr && !secretFile)
        return fail(std::string(secretSpec->name) +
                    " is a secret: give it in a file, --secret-file FILE (- for standard input)");
    if (secretSpec == nullptr && secretFile)
        return fail("--secret-file is for terminal-key, super-password or pin");
    if (secretFile) {
        std::string why;
        if (!ReadSmallFile(*secretFile, 4096, secret, why))
            return fail(std::string(secretSpec->name) + ": " + why);
    }
    for (const Given& g : given) {
        std::string why;
        auto v = ParseSetting(*g.spec, g.words, TakesSecret(*g.spec) ? secret : "", why);
        if (!v) return fail(why);
        values.push_back(std::move(*v));
    }
    // Moves the address setting to the end and keeps the others in the order given. Every send
    // uses the addr the run began with, so the address changes only after the rest have gone.
    std::stable_partition(values.begin(), values.end(),
                          [](const SettingValue& v) { return v.spec->id != SettingId::Address; });
    return true;
}

// Sends in list order and stops at the first failure; settings already sent stay set. Number
// settings are reported as their value in the field, the others as their shown text.
int SendSettings(VelkSession* session, int32_t addr, const std::vector<SettingValue>& values,
                 Report& report) {
    for (const SettingValue& v : values) {
        const int32_t r = Send(session, addr, v);
        if (r != VELK_OK)
            return report.Fail(std::string("set ") + v.spec->name + " (" + v.spec->exportName + ")",
                               r);
        report.Line(std::string(v.spec->name) + " = " + v.shown);
        if (v.spec->kind == ValueKind::Number)
            report.Field(v.spec->name, v.first);
        else
            report.Field(v.spec->name, v.shown);
    }
    return 0;
}

} // namespace velk::cli
