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
    explicit Args(std::vector<std::string> words);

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
    // word left over (an unknown option or a surplus argument). The error
    // names the word's place, never a surplus word itself nor an option's
    // value: a word out of place may be a secret. An unknown option gets the
    // nearest option asked for (Flag, Value) or made known (Know) as a hint.
    bool Finish();
    // Options the command line may hold besides the command's own ("--port").
    void Know(std::string option) { asked_.push_back(std::move(option)); }
    // The place of a positional word that Next() returned: "word N after the
    // command" (N counted from 1), for errors that must not repeat the word.
    std::string PlaceOf(size_t index) const { return "word " + std::to_string(index); }
    // The place (1-based) of the word that the last Next() returned, or 0.
    size_t LastPlace() const { return lastPlace_; }

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    void Fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }

  private:
    struct Word {
        std::string text;
        size_t place; // 1-based, among the command's arguments
    };
    std::vector<Word> words_;
    std::vector<std::string> asked_; // every option name looked for, with its "--"
    std::string error_;
    size_t lastPlace_ = 0;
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
