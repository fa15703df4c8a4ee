// velk config: what the terminal tells of itself (GetTerminalParam,
// GetTerminalSN, ComminateTest), its settings (the Set* exports, one row each
// in config_settings.cpp), factory settings (TerminalOutFactorySet) and
// initialisation (InitTerminal). Carried on the serial line or over TCP.
#include "command.h"
#include "config_decode.h"
#include "config_settings.h"
#include "terminal.h"
#include "velk100.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velk::cli {

namespace {

// The text is built once, on the first call, and reused by UsageError and by the help in
// RunConfig. The settings part comes from SettingsUsage.
const std::string& Usage() {
    static const std::string text =
        "usage: velk config show\n"
        "       velk config set NAME VALUE... [NAME VALUE...] [--secret-file FILE|-]\n"
        "       velk config factory HEX|@FILE\n"
        "       velk config init\n"
        "show     the parameter block (23 bytes, in hex: its layout is the terminal's), the\n"
        "         serial number and model from the terminal's identity block, and the answer\n"
        "         to a communication test. No export reads back a terminal's clock,\n"
        "         network settings, keys or the other settings below.\n"
        "set      one or more settings, each checked before anything is sent, then sent in\n"
        "         the order given (address last); a failure stops there, and the settings\n"
        "         before it stay set. Numbers are decimal or 0x hex; HEX bytes may have\n"
        "         spaces, colons or dashes between them; @FILE reads the hex from a file.\n"
        "         Secrets are never taken on the command line: terminal-key, super-password\n"
        "         and pin's password come from the file --secret-file names (- for standard\n"
        "         input), one secret per run, and are shown as (set).\n"
        "factory  TerminalOutFactorySet: the 21-byte factory settings block.\n"
        "init     InitTerminal: initialise the terminal (a terminal may go back to its\n"
        "         factory settings and drop its records and lists).\n"
        "settings (NAME VALUE, what it sets, the export that sends it):\n" +
        SettingsUsage();
    return text;
}

int UsageError(Invocation& call, const std::string& error) {
    return call.report.Usage(error, Usage().c_str());
}

// Reads at most limit bytes of a file ("-": standard input); false with the
// reason when it cannot be read or is longer.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error) {
    // "-" means standard input, which is read but never closed.
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    size_t n = 0;
    // fread runs before the size test, so reading stops at most one chunk past the limit. With a
    // limit of 4096, a 5000-byte file grows to 5000 and fails. A file of exactly 4096 bytes ends
    // with a zero-byte read and passes.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= limit)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (failed) error = "cannot read " + path;
    if (!failed && text.size() > limit)
        error = path + " is longer than " + std::to_string(limit) + " bytes";
    // The result rests on error being empty on entry; each caller passes a freshly made string.
    return error.empty();
}

// A hex value given as @FILE: the file's text in its place.
bool ExpandHexFile(std::string& word, std::string& error) {
    // An empty word, or one not starting with @, is left as it is.
    if (word.empty() || word[0] != '@') return true;
    constexpr size_t kLimit = 64 * 1024;
    std::string text;
    if (!ReadSmallFile(word.substr(1), kLimit, text, error)) return false;
    // The word becomes the file's text, which the caller then parses as hex.
    word = text;
    return true;
}

int Show(Invocation& call) {
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    const int32_t addr = call.global.address;

    uint8_t param[23] = {};
    // The three queries run in a fixed order and stop at the first failure. Lines already printed
    // stay printed.
    int32_t r = GetTerminalParam(addr, param);
    if (r != VELK_OK) return call.report.Fail("read the parameter block", r);
    call.report.Line("parameter block     " + SpacedHex(param, sizeof param));
    call.report.Field("param", ToHex(param, sizeof param));

    uint8_t identity[kIdentityBytes] = {};
    r = GetTerminalSN(addr, identity);
    if (r != VELK_OK) return call.report.Fail("read the serial number", r);
    const TerminalIdentity id = DecodeIdentity(identity);
    call.report.Line("serial number       " + id.serial);
    call.report.Line("model               " + id.model);
    call.report.Field("serial_number", id.serial);
    call.report.Field("model", id.model);
    call.report.Field("identity", ToHex(identity, sizeof identity));

    uint8_t test[8] = {};
    r = ComminateTest(addr, test);
    if (r != VELK_OK) return call.report.Fail("communication test", r);
    call.report.Line("communication test  " + SpacedHex(test, sizeof test));
    call.report.Field("comm_test", ToHex(test, sizeof test));
    return 0;
}

int32_t Send(int32_t addr, const SettingValue& v) {
    // first and second are narrowed to int32. word keeps the low 16 bits, so 70000 becomes 4464.
    const auto first = static_cast<int32_t>(v.first);
    const auto second = static_cast<int32_t>(v.second);
    const auto word = static_cast<uint16_t>(v.first);
    const uint8_t* bytes = v.bytes.data();
    switch (v.spec->id) {
    case SettingId::Param:
        return ConfigTerminalParam(addr, bytes);
    case SettingId::AppType:
        return SetTerminalAppType(addr, first);
    case SettingId::Flag:
        return SetTerminalFlag(addr, first);
    case SettingId::CommType:
        return SetTerminalCommType(addr, bytes);
    case SettingId::Address:
        return SetAddress(addr, first);
    case SettingId::RecordMode:
        return SetRecordMode(addr, &word);
    case SettingId::ResponseTime:
        return SetResponseTime(addr, &word);
    case SettingId::CardInterval:
        return SetCardInterval(addr, &word);
    case SettingId::Lock:
        return SetLock(addr, &word);
    case SettingId::CardOverTime:
        return SetCardOverTime(addr, &word);
    case SettingId::AccessMode:
        return SetAccessMode(addr, first);
    case SettingId::ListVersion:
        // The value goes through uint32 so the export receives the same 32 bits as an int32.
        return SetBlackOrWhiteVersion(addr, static_cast<int32_t>(static_cast<uint32_t>(v.first)));
    case SettingId::AuthGroup:
        return AuthGroup(addr, bytes);
    case SettingId::TerminalKey:
        // The key bytes are passed as two pointers: the start of the buffer and the point 8 bytes
        // in.
        return SetTerminalKey(addr, bytes, bytes + 8);
    case SettingId::Ip:
        return SetTerminalIp(addr, bytes);
    case SettingId::Mac:
        return SetTerminalMac(addr, bytes);
    case SettingId::Port:
        return SetTerminalPort(addr, first);
    case SettingId::ServerIp:
        return SetServerIp(addr, bytes);
    case SettingId::ServerPort:
        return SetServerPort(addr, first);
    case SettingId::Pin:
        return SetPinIdAndPd(addr, first, second);
    case SettingId::Quota:
        return SetTerminalQuota(addr, first, second);
    case SettingId::WirelessAddress:
        return SetWuXianAddress(addr, first);
    case SettingId::CardSectors:
        return SetTerminalCardSector(addr, bytes);
    case SettingId::Font:
        return DownLoadFont(addr, bytes);
    case SettingId::Sn:
        return SetTerminalSN(addr, bytes);
    case SettingId::TimeSegments:
        return SetCardTimeSegment(addr, bytes);
    case SettingId::BeepTimes:
        return SetBeepTime(addr, bytes);
    case SettingId::AccessValidTime:
        return SetAccessValidTime(addr, bytes);
    case SettingId::SuperPassword:
        return SetSuperPassword(addr, bytes);
    case SettingId::LcdTitle:
        return SetLCDTitle(addr, bytes);
    }
    // An id with no case above returns out-of-range, which Set reports as a failed send.
    return VELK_OUT_OF_RANGE;
}

int Set(Invocation& call) {
    Args& args = call.args;
    const auto secretFile = args.Value("secret-file");
    std::vector<std::string> words;
    std::vector<size_t> places; // of each word, for errors that must not repeat it
    // The places are kept alongside the words so errors can name a word's position instead of
    // repeating it.
    while (auto w = args.Next()) {
        words.push_back(*w);
        places.push_back(args.LastPlace());
    }
    if (!args.Finish()) return UsageError(call, args.Error());
    if (words.empty()) return UsageError(call, "name a setting to set");

    // Every setting is read and checked before anything is sent.
    struct Given {
        const SettingSpec* spec;
        std::vector<std::string> words;
    };
    std::vector<Given> given;
    const SettingSpec* secretSpec = nullptr;
    // i advances by 1 plus the number of value words each setting takes, so each word is read
    // once.
    for (size_t i = 0; i < words.size();) {
        const SettingSpec* spec = FindSetting(words[i]);
        // A word behind a secret's name may be the secret itself: never repeated.
        if (spec == nullptr && !given.empty() && TakesSecret(*given.back().spec))
            return UsageError(call, std::string(given.back().spec->name) +
                                        " takes its secret from --secret-file FILE, never from "
                                        "the command line");
        // Never repeated either: it may be a secret given in the wrong place.
        if (spec == nullptr)
            return UsageError(call, "unknown setting (" + args.PlaceOf(places[i]) +
                                        " after the command; see velk config --help)");
        // A setting named twice is refused, whatever its values.
        for (const Given& g : given)
            if (g.spec == spec) return UsageError(call, std::string(spec->name) + " given twice");
        // For example, a setting taking two words with only one left ends with "takes" and the
        // spec's value text.
        const size_t n = ValueWords(*spec);
        if (words.size() - i - 1 < n)
            return UsageError(call, std::string(spec->name) + " takes " + spec->value);
        Given g{spec, std::vector<std::string>(words.begin() + static_cast<ptrdiff_t>(i + 1),
                                               words.begin() + static_cast<ptrdiff_t>(i + 1 + n))};
        // For hex settings only the first value word may be @FILE.
        if (spec->kind == ValueKind::Hex) {
            std::string error;
            if (!ExpandHexFile(g.words[0], error))
                return UsageError(call, std::string(spec->name) + ": " + error);
        }
        // Only one secret setting is allowed, because the secret file holds a single secret.
        if (TakesSecret(*spec)) {
            if (secretSpec != nullptr)
                return UsageError(call, "one secret per run: " + std::string(secretSpec->name) +
                                            " and " + spec->name);
            secretSpec = spec;
        }
        given.push_back(std::move(g));
        i += 1 + n;
    }
    std::string secret;
    // The secret file is required exactly when a secret setting was named, and is refused
    // otherwise.
    if (secretSpec != nullptr && !secretFile)
        return UsageError(call, std::string(secretSpec->name) +
                                    " is a secret: give it in a file, --secret-file FILE "
                                    "(- for standard input)");
    if (secretSpec == nullptr && secretFile)
        return UsageError(call, "--secret-file is for terminal-key, super-password or pin");
    if (secretFile) {
        std::string error;
        // The secret file is read with a 4096-byte limit.
        if (!ReadSmallFile(*secretFile, 4096, secret, error))
            return UsageError(call, std::string(secretSpec->name) + ": " + error);
    }
    std::vector<SettingValue> values;
    for (const Given& g : given) {
        std::string error;
        // Only the secret setting receives the secret text; every other setting gets an empty
        // string.
        auto v = ParseSetting(*g.spec, g.words, TakesSecret(*g.spec) ? secret : "", error);
        if (!v) return UsageError(call, error);
        values.push_back(std::move(*v));
    }
    // A new address takes the terminal out of reach of the settings behind it.
    std::stable_partition(values.begin(), values.end(),
                          [](const SettingValue& v) { return v.spec->id != SettingId::Address; });

    // The line opens only after every value has parsed, so a bad value sends nothing.
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    for (const SettingValue& v : values) {
        // Settings are sent in order. A failure stops the loop, and the settings sent before it
        // stay set.
        const int32_t r = Send(call.global.address, v);
        if (r != VELK_OK)
            return call.report.Fail(
                std::string("set ") + v.spec->name + " (" + v.spec->exportName + ")", r);
        call.report.Line(std::string(v.spec->name) + " = " + v.shown);
        // Number settings report their numeric value; every other kind reports its shown text.
        if (v.spec->kind == ValueKind::Number)
            call.report.Field(v.spec->name, v.first);
        else
            call.report.Field(v.spec->name, v.shown);
    }
    return 0;
}

int Factory(Invocation& call) {
    auto block = call.args.Next();
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    std::vector<uint8_t> bytes;
    std::string error;
    // @FILE is expanded before parsing. A missing block skips the expansion and falls through to
    // the 21-byte error.
    if (block && !ExpandHexFile(*block, error)) return UsageError(call, "factory: " + error);
    if (!block || !ParseHex(*block, bytes) || bytes.size() != 21)
        return UsageError(call, "factory takes 21 bytes in hex");
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    // The 21 bytes are sent as they are; the block is not checked any further.
    const int32_t r = TerminalOutFactorySet(call.global.address, bytes.data());
    if (r != VELK_OK) return call.report.Fail("factory settings (TerminalOutFactorySet)", r);
    call.report.Line("factory settings written");
    call.report.Field("factory", ToHex(bytes.data(), bytes.size()));
    return 0;
}

int Init(Invocation& call) {
    if (!call.args.Finish()) return UsageError(call, call.args.Error());
    if (int rc = call.terminal.Open(call.global, Terminal::Line::Needed, call.report)) return rc;
    // The terminal is initialised only after the arguments have been checked and the line has
    // opened.
    const int32_t r = InitTerminal(call.global.address);
    if (r != VELK_OK) return call.report.Fail("initialise the terminal (InitTerminal)", r);
    call.report.Line("terminal initialised");
    call.report.Field("init", "done");
    return 0;
}

} // namespace

int RunConfig(Invocation& call) {
    // Help is checked before the action word. Each sub-action then checks the remaining arguments
    // itself.
    if (call.args.Help()) return PrintHelp(Usage().c_str());
    const auto action = call.args.Next();
    if (!action) return UsageError(call, "say show, set, factory or init");
    if (*action == "show") return Show(call);
    if (*action == "set") return Set(call);
    if (*action == "factory") return Factory(call);
    if (*action == "init") return Init(call);
    return UsageError(call, "say show, set, factory or init");
}

} // namespace velk::cli
