// The velk tool's JSON reader: a table of documents it must take, with what
// it reads from them, and of documents it must refuse, with where and why.
#include "core/json_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velk::cli::json;

namespace {

// Describes a document the reader must take, with its members in document order as name and shown
// text.
struct Good {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> members; // name, text (or "true"/"false")
};

// Booleans carry their value in truth rather than text, so this turns them into "true" or "false"
// to compare with the table. Strings and numbers compare by their text.
std::string Shown(const Value& v) {
    if (v.kind == Value::Kind::Bool) return v.truth ? "true" : "false";
    return v.text;
}

TEST(JsonReader, TakesObjectsOfStringsNumbersAndBooleans) {
    const std::vector<Good> cases = {
        {"empty", "{}", {}},
        {"white space around everything",
         " \t\r\n{ \"a\" : \"x\" ,\n\"b\":1,\"c\":true,\"d\":false }\n",
         {{"a", "x"}, {"b", "1"}, {"c", "true"}, {"d", "false"}}},
        {"escapes",
         R"({"s":"\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00"})",
         {{"s", "\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
        {"UTF-8 as it stands",
         "{\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\"}",
         {{"s", "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {"numbers as written",
         R"({"a":-0,"b":12.5e-3,"c":1E+2,"d":0,"e":-17})",
         {{"a", "-0"}, {"b", "12.5e-3"}, {"c", "1E+2"}, {"d", "0"}, {"e", "-17"}}},
        {"an empty name and string", R"({"":""})", {{"", ""}}},
    };
    for (const Good& c : cases) {
        Object o;
        Error e;
        // ASSERT stops at the first failing case, since the member loop would otherwise index past
        // o.members.
        ASSERT_TRUE(ParseObject(c.text, o, e)) << c.name << ": " << e.Text();
        ASSERT_EQ(o.members.size(), c.members.size()) << c.name;
        for (size_t i = 0; i < c.members.size(); ++i) {
            EXPECT_EQ(o.members[i].name, c.members[i].first) << c.name;
            EXPECT_EQ(Shown(o.members[i].value), c.members[i].second) << c.name;
        }
    }
}

TEST(JsonReader, KnowsEachValueKindAndWhereItStarts) {
    Object o;
    Error e;
    ASSERT_TRUE(ParseObject("{\n  \"s\": \"1\",\n  \"n\": 1,\n  \"b\": true\n}", o, e));
    EXPECT_EQ(o.Find("s")->value.kind, Value::Kind::String);
    EXPECT_EQ(o.Find("n")->value.kind, Value::Kind::Number);
    EXPECT_EQ(o.Find("b")->value.kind, Value::Kind::Bool);
    EXPECT_EQ(o.Find("n")->at.line, 3u);
    EXPECT_EQ(o.Find("n")->at.column, 8u);
    EXPECT_EQ(o.Find("x"), nullptr);
}

// Describes a document that must be refused, with the line and column the error must point at,
// both counted from 1.
struct Bad {
    std::string text;
    size_t line;
    size_t column;
    std::string message; // a part of the error
};

TEST(JsonReader, RefusesWhatIsNotOneFlatObjectAndTellsWhere) {
    // Builds an object with kMaxMembers + 1 members, one more than the limit. The expected column
    // is the last name's opening quote, one past its 0-based offset.
    const std::string many = [] {
        std::string s = "{";
        for (size_t i = 0; i <= kMaxMembers; ++i)
            s += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":1";
        return s + "}";
    }();
    const std::vector<Bad> cases = {
        {"", 1, 1, "empty document"},
        {"  \n ", 2, 2, "empty document"},
        {"[]", 1, 1, "expected an object"},
        {"\"a\"", 1, 1, "expected an object"},
        {R"({"a":1,})", 1, 8, "expected a member name"},
        {R"({'a':1})", 1, 2, "expected a member name"},
        {"{/*x*/}", 1, 2, "expected a member name"},
        {R"({"a":1 "b":2})", 1, 8, "expected ',' or '}'"},
        {R"({"a" 1})", 1, 6, "expected ':'"},
        {R"({"a":})", 1, 6, "expected a value"},
        {R"({"a":tru})", 1, 6, "expected a value"},
        {R"({"a":01})", 1, 6, "may not start with 0"},
        {R"({"a":-})", 1, 7, "expected a digit"},
        {R"({"a":1.})", 1, 8, "digit after '.'"},
        {R"({"a":.5})", 1, 6, "expected a value"},
        {R"({"a":1e})", 1, 8, "exponent"},
        {R"({"a":+1})", 1, 6, "expected a value"},
        {R"({"a":null})", 1, 6, "null"},
        {R"({"a":{}})", 1, 6, "nested"},
        {R"({"a":[1]})", 1, 6, "nested"},
        {R"({"a":1,"a":2})", 1, 8, "duplicate name \"a\""},
        {R"({"a":"x)", 1, 6, "unterminated string"},
        {"{\"a\":\"x\x01\"}", 1, 8, "control character"},
        {"{\"a\":\"x\ny\"}", 1, 8, "control character"},
        {R"({"a":"\q"})", 1, 7, "unknown escape"},
        {R"({"a":"\u12"})", 1, 11, "4 hex digits"},
        {R"({"a":"\udc00"})", 1, 7, "lone low surrogate"},
        {R"({"a":"\ud800x"})", 1, 7, "without its pair"},
        {R"({"a":"\ud800\u0041"})", 1, 7, "without its pair"},
        {"{\"a\":\"\xFF\"}", 1, 7, "not UTF-8"},
        {"{\"a\":\"\xC0\x80\"}", 1, 7, "not UTF-8"},         // overlong
        {"{\"a\":\"\xED\xA0\x80\"}", 1, 7, "not UTF-8"},     // a surrogate
        {"{\"a\":\"\xE2\x82\"}", 1, 7, "not UTF-8"},         // cut short
        {"{\"a\":\"\xF4\x90\x80\x80\"}", 1, 7, "not UTF-8"}, // above U+10FFFF
        {R"({"a":1} x)", 1, 9, "unexpected text after the object"},
        {R"({"a":1}{})", 1, 8, "unexpected text after the object"},
        {R"({"a":1)", 1, 7, "unterminated object"},
        {"{\n  \"a\": 1,\n  \"b\": x\n}", 3, 8, "expected a value"},
        {"{\"s\":\"" + std::string(kMaxString + 1, 'x') + "\"}", 1, 6, "string longer than"},
        {"{" + std::string(kMaxDocument, ' ') + "}", 1, kMaxDocument + 1, "document longer than"},
        {many, 1, many.rfind("\"m") + 1, "more than"},
    };
    for (const Bad& c : cases) {
        // Cuts the text to 60 characters so the very long cases keep failure messages short.
        const std::string shown = c.text.substr(0, 60);
        Object o;
        Error e;
        EXPECT_FALSE(ParseObject(c.text, o, e)) << shown;
        // A refused document must leave o.members empty.
        EXPECT_TRUE(o.members.empty()) << shown;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << shown << " -> " << e.Text();
        EXPECT_EQ(e.at.line, c.line) << shown << " -> " << e.Text();
        EXPECT_EQ(e.at.column, c.column) << shown << " -> " << e.Text();
    }
}

TEST(JsonReader, ErrorTextTellsLineAndColumn) {
    Object o;
    Error e;
    ASSERT_FALSE(ParseObject("{\n \"a\" 1}", o, e));
    EXPECT_EQ(e.Text(), "line 2, column 6: expected ':' after the name");
}

// WholeNumber takes only a Number written as a plain integer within low and high inclusive, and
// sets out on success. "1.0" and "1e2" are refused though whole, as is the string "12" for its
// kind. Twenty digits exceed int64 and are refused too.
TEST(JsonReader, WholeNumbersWithinARange) {
    struct Case {
        Value value;
        int64_t low, high;
        bool ok;
        int64_t out;
    };
    // The fields in order are kind, text and truth.
    const auto number = [](const char* t) { return Value{Value::Kind::Number, t, false}; };
    const std::vector<Case> cases = {
        {number("12"), 0, 100, true, 12},
        {number("-2147483648"), INT32_MIN, INT32_MAX, true, INT32_MIN},
        {number("4294967295"), 0, 4294967295, true, 4294967295},
        {number("4294967296"), 0, 4294967295, false, 0},
        {number("-1"), 0, 10, false, 0},
        {number("1.0"), 0, 10, false, 0},
        {number("1e2"), 0, 1000, false, 0},
        {number("99999999999999999999"), INT64_MIN, INT64_MAX, false, 0},
        {Value{Value::Kind::String, "12", false}, 0, 100, false, 0},
        {Value{Value::Kind::Bool, "", true}, 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        int64_t out = 0;
        EXPECT_EQ(WholeNumber(c.value, c.low, c.high, out), c.ok) << c.value.text;
        // out is checked only on success; what it holds after a refusal is left untested.
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.value.text;
        }
    }
}

} // namespace
