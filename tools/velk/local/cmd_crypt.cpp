// velk crypt: DES on the user's own data (yEncrypt/yDecrypt, or Encrypt/
// Decrypt on whole blocks). The key is a secret: it comes from a file or the
// environment, never from the command line, and is never printed. The
// ciphers are exports of the library's default session (they have no handle
// form): the command opens it without a window or a line for its own run and
// closes it after.
#include "core/command.h"
#include "velk100.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velk::cli {

namespace {

const char kUsage[] =
    "usage: velk crypt enc|dec [--key-file FILE] [--blocks] [--hex DATA] [--raw]\n"
    "DES (ECB) on your own data; no terminal is needed.\n"
    "  enc, dec         encipher or decipher\n"
    "  --key-file FILE  the key: 8 bytes in hex (16 digits; spaces and line ends ignored);\n"
    "                   without it the VELK_DES_KEY environment variable holds them.\n"
    "                   The key is never taken on the command line and never printed.\n"
    "  --blocks         whole 8-byte blocks, no padding (Encrypt/Decrypt): the data's length\n"
    "                   must be a multiple of 8. Without it the data is padded (yEncrypt/\n"
    "                   yDecrypt): enc takes any length and gives (length/8+1)*8 bytes, dec\n"
    "                   takes what enc gave and strips the padding again.\n"
    "  --hex DATA       the data in hex; without it the raw bytes of standard input\n"
    "  --raw            write the result as raw bytes instead of hex (not with --json)\n"
    "dec checks the padding and exits with status 2 (check byte wrong) when it is not sound:\n"
    "a wrong key, or data not enciphered padded. That check catches a wrong key only about\n"
    "254 times in 255: about one wrong key in 255 passes it and dec prints garbage with exit\n"
    "status 0. When that matters, let the data prove itself: put a MAC or a known checksum\n"
    "of your own inside the plaintext and check it after dec.\n";

constexpr size_t kKeyBytes = 8;
constexpr size_t kMaxData = 16u << 20; // 16 MiB

// Overwrites key material so it does not linger in memory.
void Wipe(void* bytes, size_t count) {
    volatile auto* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
        p[i] = 0;
}

void Wipe(std::string& text) {
    if (!text.empty()) Wipe(text.data(), text.size());
    text.clear();
}

// Key text: 16 hex digits; whitespace anywhere is ignored. The text is never
// repeated in a message.
bool ParseKeyText(std::string text, uint8_t (&key)[kKeyBytes]) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    Wipe(text);
    std::vector<uint8_t> bytes;
    const bool ok = ParseHex(digits, bytes) && bytes.size() == kKeyBytes;
    if (ok) std::memcpy(key, bytes.data(), kKeyBytes);
    Wipe(digits);
    if (!bytes.empty()) Wipe(bytes.data(), bytes.size());
    return ok;
}

// The key from --key-file or VELK_DES_KEY; an error text (naming the source,
// never the contents) when there is none or it is malformed.
std::string ReadKey(const std::optional<std::string>& file, uint8_t (&key)[kKeyBytes]) {
    if (file) {
        FILE* in = std::fopen(file->c_str(), "rb");
        if (in == nullptr) return "--key-file " + *file + ": " + std::strerror(errno);
        std::string text;
        char chunk[256];
        size_t got = 0;
        // A key file is short; anything longer is not a key file.
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text.size() <= 4096)
            text.append(chunk, got);
        Wipe(chunk, sizeof chunk);
        std::fclose(in);
        if (!ParseKeyText(std::move(text), key))
            return "--key-file " + *file + ": not a DES key (8 bytes in hex, 16 digits)";
        return "";
    }
    const char* env = std::getenv("VELK_DES_KEY");
    if (env == nullptr || *env == '\0')
        return "no key: give --key-file FILE or set VELK_DES_KEY (8 bytes in hex)";
    if (!ParseKeyText(env, key)) return "VELK_DES_KEY: not a DES key (8 bytes in hex, 16 digits)";
    return "";
}

bool ReadStandardInput(std::vector<uint8_t>& out) {
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        if (out.size() + got > kMaxData) return false;
        out.insert(out.end(), chunk, chunk + got);
    }
    return true;
}

// The key, wiped when the command ends whichever way it ends.
struct Key {
    uint8_t bytes[kKeyBytes] = {};
    ~Key() { Wipe(bytes, sizeof bytes); }
};

// The default session, open for as long as it lives (nothing sends: no line).
class CipherSession {
  public:
    CipherSession() : open_(OpenVelk(0, 0) == 1) {}
    ~CipherSession() {
        if (open_) CloseVelk();
    }
    CipherSession(const CipherSession&) = delete;
    CipherSession& operator=(const CipherSession&) = delete;
    bool Open() const { return open_; }

  private:
    const bool open_;
};

} // namespace

int RunCrypt(Invocation& call) {
    Args& args = call.args;
    if (args.Help()) return PrintHelp(call.report, kUsage);
    if (args.Value("key"))
        return call.report.Usage("--key: a key is not taken on the command line (others can see "
                                 "it there); use --key-file FILE or VELK_DES_KEY",
                                 kUsage);
    const auto keyFile = args.Value("key-file");
    const auto hex = args.Value("hex");
    const bool blocks = args.Flag("blocks");
    const bool raw = args.Flag("raw");
    const auto action = args.Next();
    if (!args.Finish()) return call.report.Usage(args.Error(), kUsage);
    if (!action || (*action != "enc" && *action != "dec"))
        return call.report.Usage("say enc or dec", kUsage);
    if (raw && call.global.json)
        return call.report.Usage("--raw writes bytes, --json one object: not both", kUsage);
    const bool enc = *action == "enc";

    Key key;
    if (const std::string error = ReadKey(keyFile, key.bytes); !error.empty())
        return call.report.Usage(error, kUsage);

    std::vector<uint8_t> data;
    if (hex) {
        if (!ParseHex(*hex, data)) return call.report.Usage("--hex takes bytes in hex", kUsage);
        if (data.size() > kMaxData) return call.report.Usage("data longer than 16 MiB", kUsage);
    } else if (!ReadStandardInput(data)) {
        return call.report.Usage("data longer than 16 MiB", kUsage);
    }
    if (data.empty()) return call.report.Usage("no data", kUsage);
    const bool wholeBlocks = data.size() % 8 == 0;
    if ((blocks || !enc) && !wholeBlocks)
        return call.report.Usage(
            std::to_string(data.size()) + " bytes: not a whole number of 8-byte blocks", kUsage);

    const CipherSession cipher;
    if (!cipher.Open()) return call.report.Fail("cannot open a session", kExitNoLine, "no memory");
    const auto length = static_cast<int32_t>(data.size());
    int32_t ok = 0;
    if (blocks) {
        ok = enc ? Encrypt(key.bytes, data.data(), length / 8)
                 : Decrypt(key.bytes, data.data(), length / 8);
    } else if (enc) {
        data.resize((data.size() / 8 + 1) * 8); // room for the padding
        ok = yEncrypt(key.bytes, data.data(), length);
    } else {
        int32_t plain = 0;
        ok = yDecrypt(key.bytes, data.data(), length / 8, &plain);
        if (ok == 1) data.resize(static_cast<size_t>(plain));
    }
    if (ok != 1) {
        if (!enc && !blocks)
            return call.report.Fail("crypt dec", VELK_BAD_CHECKSUM,
                                    "the padding is not sound (a wrong key, or data not "
                                    "enciphered padded)");
        return call.report.Fail(std::string("crypt ") + *action, VELK_NOT_OPEN,
                                "the library refused the data");
    }
    if (raw) {
        errno = 0;
        const bool written = std::fwrite(data.data(), 1, data.size(), stdout) == data.size() &&
                             std::fflush(stdout) == 0;
        const int err = errno;
        Wipe(data.data(), data.size());
        if (!written) {
            std::clearerr(stdout);
            return WriteFailure(call.report, "writing the result to standard output", err);
        }
        return 0;
    }
    const std::string text = data.empty() ? "" : ToHex(data.data(), data.size());
    call.report.Line(text);
    call.report.Field("bytes", static_cast<int64_t>(data.size()));
    call.report.Field("data", text);
    Wipe(data.data(), data.size());
    return 0;
}

} // namespace velk::cli
