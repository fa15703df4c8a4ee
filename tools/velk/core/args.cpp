/*
 * Handles the command line as a list of words, each tagged with its 1-based place. Flag and Value
 * take options out by name and record each name asked for; Next takes positional words; Finish,
 * called last, reports the first word nothing took. Flag and Value stop at "--", while Next
 * returns the words after it as positional even when they start with a dash. Next to Args sit the
 * number, hex, range and card-key parsers the commands share.
 */
#include "core/args.h"

#include "core/hex_digit.h"
#include "core/suggest.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velk::cli {

Args::Args(std::vector<std::string> words) {
    words_.reserve(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        words_.push_back({std::move(words[i]), i + 1});
}

bool Args::Help() const {
    for (const auto& w : words_)
        if (w.text == "--help" || w.text == "-h") return true;
    return false;
}

bool Args::Flag(const char* name) {
    const std::string option = std::string("--") + name;
    // Recorded even when the option is absent, so Finish counts it as known when naming an unknown
    // option.
    asked_.push_back(option);
    for (auto it = words_.begin(); it != words_.end(); ++it) {
        if (it->text == "--") break;
        if (it->text == option) {
            words_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<std::string> Args::Value(const char* name) {
    const std::string option = std::string("--") + name;
    asked_.push_back(option);
    for (auto it = words_.begin(); it != words_.end(); ++it) {
        if (it->text == "--") break;
        if (it->text == option) {
            // An option as the last word has no value: the error is recorded and the option
            // removed, so Finish does not report it a second time.
            if (it + 1 == words_.end()) {
                Fail(option + " needs a value");
                words_.erase(it);
                return std::nullopt;
            }
            // The next word becomes the value even when it starts with a dash.
            std::string value = (it + 1)->text;
            words_.erase(it, it + 2);
            return value;
        }
        if (it->text.rfind(option + "=", 0) == 0) {
            std::string value = it->text.substr(option.size() + 1);
            words_.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Args::Next() {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
        // The word after "--" is returned and the "--" stays in place, so later calls keep taking
        // words from behind it.
        if (it->text == "--") {
            if (it + 1 == words_.end()) return std::nullopt;
            std::string word = (it + 1)->text;
            lastPlace_ = (it + 1)->place;
            words_.erase(it + 1);
            return word;
        }
        // A lone "-" and negative numbers are positional words.
        const std::string& w = it->text;
        // "-5" and "-" are positional; "-x" and "--name" are skipped and left for Flag, Value or
        // Finish.
        const bool option =
            w.size() > 1 && w[0] == '-' && !std::isdigit(static_cast<unsigned char>(w[1]));
        if (option) continue;
        std::string word = w;
        lastPlace_ = it->place;
        words_.erase(it);
        return word;
    }
    return std::nullopt;
}

bool Args::Finish() {
    // Only the first leftover word, other than "--", is reported; the list is emptied either way.
    for (const auto& w : words_) {
        if (w.text == "--") continue;
        if (w.text.size() > 1 && w.text[0] == '-') {
            // An option's name only: a value given with = may be a secret.
            const std::string name = w.text.substr(0, w.text.find('='));
            std::vector<std::string_view> known(asked_.begin(), asked_.end());
            known.push_back("--help");
            Fail("unknown option " + name + DidYouMean(name, known));
        } else {
            Fail("unexpected argument (" + PlaceOf(w.place) + " after the command)");
        }
        break;
    }
    words_.clear();
    return Ok();
}

bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    // Text over 24 bytes fails before strtoll is tried.
    if (text.empty() || text.size() > 24) return false;
    // Decimal, or hex after 0x: a leading zero is no octal prefix ("010" is ten).
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    errno = 0;
    // "0x1F" gives 31 and "010" gives 10; in base 16 strtoll reads past the 0x prefix itself.
    // Overflow sets errno and fails.
    const long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // Every byte of the text is part of the number (a NUL inside it ends nothing).
    if (errno != 0 || end != text.c_str() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    // high holds the first digit of a pair, or -1 between pairs; separators may fall anywhere,
    // even inside a pair, so "A B" is the one byte 0xAB.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;
        const int v = HexDigit(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd number of digits, or none at all, fails; "DE:AD" gives 0xDE 0xAD.
    return high < 0 && !out.empty();
}

std::string ToHex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

bool ParseRange(const std::string& text, int64_t low, int64_t high, Range& out) {
    if (text == "all") {
        out = {low, high};
        return true;
    }
    // Searching from index 1 keeps a leading minus sign from being read as the dash; "3-7" gives 3
    // to 7, "5" gives 5 to 5, and "7-3" fails.
    const size_t dash = text.find('-', 1);
    if (dash == std::string::npos) {
        if (!ParseInt(text, low, high, out.first)) return false;
        out.last = out.first;
        return true;
    }
    return ParseInt(text.substr(0, dash), low, high, out.first) &&
           ParseInt(text.substr(dash + 1), low, high, out.last) && out.first <= out.last;
}

const char* const kCardKeyUsage =
    "  --key HEX        the card key, 6 bytes (default FFFFFFFFFFFF, a new card's key)\n"
    "  --key-type T     which key of the sector it is: a or 0 = key A (default), b or 1 = key B\n";

void ReadCardKey(Args& args, CardKey& out) {
    // If an option is absent, out keeps its value; a bad value records an error and also leaves
    // out unchanged.
    if (auto key = args.Value("key")) {
        std::vector<uint8_t> bytes;
        if (!ParseHex(*key, bytes) || bytes.size() != 6)
            args.Fail("--key takes 6 bytes in hex, e.g. FFFFFFFFFFFF");
        else
            std::memcpy(out.key, bytes.data(), 6);
    }
    if (auto type = args.Value("key-type")) {
        if (*type == "a" || *type == "A" || *type == "0")
            out.type = 0;
        else if (*type == "b" || *type == "B" || *type == "1")
            out.type = 1;
        else
            args.Fail("--key-type is a (0) or b (1)");
    }
}

} // namespace velk::cli
