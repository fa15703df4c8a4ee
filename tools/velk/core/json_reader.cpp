/*
 * Reads one flat JSON object in a single forward pass. The Reader keeps a cursor into the borrowed
 * text, and each grammar step advances it or calls Fail. Document reads names and values through
 * String and ValueAt; ValueAt picks String, Number or a literal; String hands escapes to Escape
 * and non-ASCII bytes to Utf8. Fail writes the caller's Error and returns false, and every step
 * returns at once on false, so the first fault ends the parse. ParseObject empties the object
 * again on failure, and WholeNumber turns a number kept as text into an integer afterwards.
 */
#include "core/json_reader.h"

#include "core/hex_digit.h"

#include <charconv>

namespace velk::cli::json {

namespace {

// Holds a view of the text and a reference to the caller's Error, so it must not outlive
// ParseObject's arguments; at_ is the byte offset of the next unread character.
class Reader {
  public:
    Reader(std::string_view text, Error& error) : text_(text), error_(error) {}

    bool Document(Object& out) {
        // Size is checked before any scanning, so an oversized document costs nothing more; the
        // error is placed at the limit's offset.
        if (text_.size() > kMaxDocument)
            return Fail(kMaxDocument,
                        "document longer than " + std::to_string(kMaxDocument) + " bytes");
        SkipSpace();
        if (AtEnd()) return Fail(at_, "empty document: expected an object");
        if (Peek() != '{') return Fail(at_, "expected an object ('{')");
        ++at_;
        SkipSpace();
        // Handles "{}" here, because the member loop below insists on a quoted name first.
        if (!AtEnd() && Peek() == '}') {
            ++at_;
            return End();
        }
        for (;;) {
            SkipSpace();
            if (AtEnd() || Peek() != '"') return Fail(at_, "expected a member name in quotes");
            // Saved before String advances, so a duplicate-name error points at the name's opening
            // quote.
            const size_t nameAt = at_;
            Member m;
            if (!String(m.name)) return false;
            // The duplicate test comes before the count test, and both come before the member is
            // added. With 128 members already read, the 129th name fails here even if its value is
            // fine.
            if (out.Find(m.name) != nullptr)
                return Fail(nameAt, "duplicate name \"" + m.name + "\"");
            if (out.members.size() == kMaxMembers)
                return Fail(nameAt, "more than " + std::to_string(kMaxMembers) + " members");
            SkipSpace();
            if (AtEnd() || Peek() != ':') return Fail(at_, "expected ':' after the name");
            ++at_;
            SkipSpace();
            // Locate rescans from the start, so each member costs time in proportion to its
            // offset; the 64 KiB document limit bounds this.
            m.at = Locate(at_);
            if (!ValueAt(m.value)) return false;
            out.members.push_back(std::move(m));
            SkipSpace();
            if (AtEnd()) return Fail(at_, "unterminated object: expected ',' or '}'");
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            if (Peek() == '}') {
                ++at_;
                return End();
            }
            return Fail(at_, "expected ',' or '}'");
        }
    }

  private:
    bool AtEnd() const { return at_ >= text_.size(); }
    // Reads without a bounds check: every caller first tests AtEnd, directly or through the path
    // that brought it here.
    unsigned char Peek() const { return static_cast<unsigned char>(text_[at_]); }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++at_;
    }

    Position Locate(size_t offset) const {
        Position p;
        p.offset = offset;
        for (size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++p.line;
                p.column = 1;
            } else {
                ++p.column;
            }
        }
        return p;
    }

    // Always returns false so callers can write "return Fail(...)"; since false unwinds the whole
    // parse, error_ ends up holding the first fault.
    bool Fail(size_t offset, std::string message) {
        error_.at = Locate(offset);
        error_.message = std::move(message);
        return false;
    }

    bool End() {
        SkipSpace();
        if (!AtEnd()) return Fail(at_, "unexpected text after the object");
        return true;
    }

    // Dispatches on the first byte. Word moves the cursor only when it matches, so trying true,
    // false and null in turn is harmless; text such as "truex" matches true, and the caller then
    // fails on the 'x'.
    bool ValueAt(Value& v) {
        if (AtEnd()) return Fail(at_, "expected a value");
        const unsigned char c = Peek();
        if (c == '"') {
            v.kind = Value::Kind::String;
            return String(v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Value::Kind::Number;
            return Number(v.text);
        }
        if (Word("true")) {
            v.kind = Value::Kind::Bool;
            v.truth = true;
            return true;
        }
        if (Word("false")) {
            v.kind = Value::Kind::Bool;
            v.truth = false;
            return true;
        }
        // Word has already consumed the four letters, so at_ - 4 points the error back at the 'n'.
        if (Word("null")) return Fail(at_ - 4, "null is not accepted here");
        if (c == '{' || c == '[') return Fail(at_, "nested objects and arrays are not accepted");
        return Fail(at_, "expected a value (a string, number, true or false)");
    }

    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool Digits() {
        const size_t from = at_;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
            ++at_;
        return at_ > from;
    }

    // Keeps the number as written instead of converting it. The form is an optional '-', then '0'
    // alone or a digit run, then an optional fraction and exponent: "-0.5e+3" passes, while "-"
    // and "1." fail and "01" fails at its 0.
    bool Number(std::string& out) {
        const size_t from = at_;
        if (Peek() == '-') ++at_;
        if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail(at_, "expected a digit");
        if (Peek() == '0') {
            ++at_;
            if (!AtEnd() && Peek() >= '0' && Peek() <= '9')
                return Fail(at_ - 1, "a number may not start with 0");
        } else {
            Digits();
        }
        if (!AtEnd() && Peek() == '.') {
            ++at_;
            if (!Digits()) return Fail(at_, "expected a digit after '.'");
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            ++at_;
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++at_;
            if (!Digits()) return Fail(at_, "expected a digit in the exponent");
        }
        // The length is checked only after the whole number is scanned, so a long digit run is
        // read to its end before being refused.
        if (at_ - from > kMaxString) return Fail(from, "number too long");
        out.assign(text_.substr(from, at_ - from));
        return true;
    }

    // Four hex digits of a \u escape.
    bool Hex4(uint32_t& out) {
        // Builds the value four bits per digit, so "00e9" gives 0xE9; at_ advances per digit, so
        // an error points at the bad digit.
        out = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            if (AtEnd()) return Fail(at_, "unterminated \\u escape");
            const int d = HexDigit(static_cast<char>(Peek()));
            if (d < 0) return Fail(at_, "expected 4 hex digits after \\u");
            out = out << 4 | static_cast<uint32_t>(d);
        }
        return true;
    }

    // Takes code points no higher than 0x10FFFF; a surrogate pair can give at most that. Example:
    // 0xE9 becomes C3 A9.
    static void PutUtf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool Escape(std::string& out) {
        // Every error in an escape is placed at its backslash.
        const size_t from = at_; // at the backslash
        ++at_;
        if (AtEnd()) return Fail(from, "unterminated string");
        const unsigned char c = Peek();
        ++at_;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += static_cast<char>(c);
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return Fail(from, "unknown escape");
        }
        uint32_t cp = 0;
        if (!Hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which the high-surrogate
        // branch reads itself.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail(from, "lone low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return Fail(from, "high surrogate without its pair");
            at_ += 2;
            uint32_t low = 0;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail(from, "high surrogate without its pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        PutUtf8(cp, out);
        return true;
    }

    // One UTF-8 sequence of two to four bytes, copied when well formed.
    bool Utf8(std::string& out) {
        const size_t from = at_;
        const unsigned char lead = Peek();
        size_t more = 0;
        uint32_t cp = 0;
        // Lead bytes C0, C1 and F5 and above are refused outright, because they could only begin
        // overlong forms or code points above 0x10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            cp = lead & 0x07;
        } else {
            return Fail(from, "not UTF-8");
        }
        for (size_t i = 1; i <= more; ++i) {
            if (from + i >= text_.size()) return Fail(from, "not UTF-8");
            const auto c = static_cast<unsigned char>(text_[from + i]);
            if ((c & 0xC0) != 0x80) return Fail(from, "not UTF-8");
            cp = cp << 6 | (c & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast, indexed by the number of continuation bytes, refuses overlong forms such as E0
        // 80 80. Surrogates and values past 0x10FFFF are refused as well. Example: C3 A9 gives (3
        // << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes.
        if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return Fail(from, "not UTF-8");
        // Valid input is copied byte for byte, not re-encoded.
        out.append(text_.substr(from, more + 1));
        at_ += more + 1;
        return true;
    }

    bool String(std::string& out) {
        const size_t from = at_;
        ++at_; // the opening quote
        out.clear();
        for (;;) {
            if (AtEnd()) return Fail(from, "unterminated string");
            const unsigned char c = Peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            // Refuses raw tabs and newlines too; inside a string they must be written as escapes.
            if (c < 0x20) return Fail(at_, "control character in a string");
            if (c == '\\') {
                if (!Escape(out)) return false;
            } else if (c >= 0x80) {
                if (!Utf8(out)) return false;
            } else {
                out += static_cast<char>(c);
                ++at_;
            }
            // Checked after each character or escape, so the limit counts decoded bytes; one step
            // adds at most four bytes, so the check fires soon after the limit is crossed.
            if (out.size() > kMaxString)
                return Fail(from, "string longer than " + std::to_string(kMaxString) + " bytes");
        }
    }

    std::string_view text_;
    Error& error_;
    size_t at_ = 0;
};

} // namespace

const Member* Object::Find(std::string_view name) const {
    for (const Member& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

std::string Error::Text() const {
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
           message;
}

// Clears the object both before and after a failed parse, so the caller never sees members from an
// earlier call or a partial read.
bool ParseObject(std::string_view text, Object& out, Error& error) {
    out.members.clear();
    Reader reader(text, error);
    if (reader.Document(out)) return true;
    out.members.clear();
    return false;
}

bool WholeNumber(const Value& value, int64_t low, int64_t high, int64_t& out) {
    if (value.kind != Value::Kind::Number) return false;
    const std::string& t = value.text;
    // Refuses on the text alone, so "1e3" and "2.0" fail even though they name whole numbers.
    if (t.find_first_of(".eE") != std::string::npos) return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reads the sign, and it reports a value beyond int64 as an error, so a huge number
    // fails here as well; out is left unchanged on any failure.
    if (ec != std::errc() || end != t.data() + t.size() || v < low || v > high) return false;
    out = v;
    return true;
}

} // namespace velk::cli::json
