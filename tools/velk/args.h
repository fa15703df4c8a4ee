// Reading a command's arguments: options (--name VALUE, --name=VALUE, --flag)
// taken out by name, then the positional words that remain. Also the value
// readers the commands share (numbers, hex, card keys). Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::cli {

class Args {
  public:
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

    // True when --help or -h is among the words.
    bool Help() const;
    // Takes out --name; true when it was there.
    bool Flag(const char* name);
    // Takes out --name VALUE or --name=VALUE; nothing when absent. A missing
    // value is an error (see Error()).
    std::optional<std::string> Value(const char* name);
    // The next positional word, taken out; nothing when none is left.
    std::optional<std::string> Next();
    // Call after taking every option and positional word: an error for any
    // word left over (an unknown option or a surplus argument).
    bool Finish();

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    void Fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }

  private:
    std::vector<std::string> words_;
    std::string error_;
};

// Whole decimal (or 0x hex) integer within [low, high].
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& out);
// Hex bytes; spaces, colons and dashes between digits are ignored.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);
std::string ToHex(const uint8_t* bytes, size_t count);

// An inclusive range "N", "N-M" or "all" (= low..high of the allowed range).
struct Range {
    int64_t first = 0;
    int64_t last = 0;
};
bool ParseRange(const std::string& text, int64_t low, int64_t high, Range& out);

// The card key options shared by the card commands:
//   --key HEX       6 bytes (default FF FF FF FF FF FF, a new card's transport key)
//   --key-type T    a or 0 = key A (default), b or 1 = key B
struct CardKey {
    uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int32_t type = 0;
};
void ReadCardKey(Args& args, CardKey& out);
extern const char* const kCardKeyUsage;

} // namespace velk::cli
