// A small, strict JSON reader for the documents velk takes as input: one
// object whose members are strings, numbers or booleans (no null, no nested
// objects or arrays). Strict: the JSON grammar exactly (no comments, no
// trailing commas, no leading zeros, UTF-8 only), no duplicate names, nothing
// but white space after the object. Bounded: a document, a string and the
// number of members each have a limit. An error tells where (byte offset,
// line and column, counted from 1). Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli::json {

constexpr size_t kMaxDocument = 64 * 1024; // bytes
constexpr size_t kMaxString = 1024;        // bytes of a name or a string value, decoded
constexpr size_t kMaxMembers = 128;

struct Position {
    size_t offset = 0; // bytes from the start
    size_t line = 1;
    size_t column = 1; // bytes from the line's start, from 1
};

struct Value {
    enum class Kind { String, Number, Bool };
    Kind kind = Kind::String;
    std::string text;   // a string's decoded text, or a number as written
    bool truth = false; // a boolean's value
};

struct Member {
    std::string name;
    Value value;
    Position at; // where the value starts
};

struct Object {
    std::vector<Member> members; // in document order
    // The member of that name, or nullptr.
    const Member* Find(std::string_view name) const;
};

struct Error {
    Position at;
    std::string message;
    // "line L, column C: message"
    std::string Text() const;
};

// Reads a document holding one object. False with the error on any fault.
bool ParseObject(std::string_view text, Object& out, Error& error);

// A number member as a whole number within [low, high]; false for a number
// with a fraction or exponent, or one outside the range.
bool WholeNumber(const Value& value, int64_t low, int64_t high, int64_t& out);

} // namespace velk::cli::json
