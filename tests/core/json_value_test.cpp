#include <gtest/gtest.h>

#include <string>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kelpo::core::json {
namespace {

struct MalformedCase {
  std::string text;
  std::string message;  // full text with line and column
};

class ParseMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ParseMalformed, FailsWithMessageAndPosition) {
  const auto& c = GetParam();
  auto result = parse(c.text);
  ASSERT_FALSE(result.has_value()) << c.text;
  EXPECT_EQ(result.error().failure_class, FailureClass::malformed);
  EXPECT_EQ(result.error().text(), c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseMalformed,
    ::testing::Values(
        MalformedCase{"", "EOF while parsing a value at line 1 column 0"},
        MalformedCase{"   \n ", "EOF while parsing a value at line 2 column 1"},
        MalformedCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        MalformedCase{"[1,2,]", "trailing comma at line 1 column 6"},
        MalformedCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        MalformedCase{"{1:2}", "key must be a string at line 1 column 2"},
        MalformedCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        MalformedCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        MalformedCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        MalformedCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        MalformedCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        MalformedCase{"tru", "EOF while parsing a value at line 1 column 3"},
        MalformedCase{"trux", "expected ident at line 1 column 4"},
        MalformedCase{"nul", "EOF while parsing a value at line 1 column 3"},
        MalformedCase{"01", "invalid number at line 1 column 2"},
        MalformedCase{"1.", "EOF while parsing a value at line 1 column 2"},
        MalformedCase{"1.x", "invalid number at line 1 column 3"},
        MalformedCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        MalformedCase{"-x", "invalid number at line 1 column 2"},
        MalformedCase{"1e400", "number out of range at line 1 column 5"},
        MalformedCase{"{} x", "trailing characters at line 1 column 4"},
        MalformedCase{"[1]\n]", "trailing characters at line 2 column 1"},
        MalformedCase{"x", "expected value at line 1 column 1"},
        MalformedCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        MalformedCase{"\"a\\u12x4\"", "invalid escape at line 1 column 7"},
        MalformedCase{"\"\x01\"",
                      "control character (\\u0000-\\u001F) found while parsing a string "
                      "at line 1 column 2"},
        MalformedCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        MalformedCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        MalformedCase{"\"\\ud800\\u0041\"",
                      "lone leading surrogate in hex escape at line 1 column 13"},
        MalformedCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        MalformedCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        MalformedCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        MalformedCase{"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"}));

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonParse, DepthLimitReads127LevelsAndRefuses128) {
  EXPECT_TRUE(parse(nested(127)).has_value());
  auto deep = parse(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, NumbersKeepTheirClass) {
  struct Case {
    std::string text;
    Json::Kind kind;
  };
  for (const Case& c :
       {Case{"0", Json::Kind::unsigned_integer},
        Case{"18446744073709551615", Json::Kind::unsigned_integer},
        Case{"-1", Json::Kind::signed_integer},
        Case{"-9223372036854775808", Json::Kind::signed_integer},
        Case{"-9223372036854775809", Json::Kind::floating},
        Case{"18446744073709551616", Json::Kind::floating}, Case{"-0", Json::Kind::floating},
        Case{"2.0", Json::Kind::floating}, Case{"1e3", Json::Kind::floating}}) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->as_signed(), INT64_MIN);
  EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), UINT64_MAX);
}

TEST(JsonParse, StringsDecodeEscapesAndSurrogatePairs) {
  auto value = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(parse("\"\xe2\x82\xac\"")->as_string(), "\xe2\x82\xac");
}

TEST(JsonParse, ObjectsSortMembersAndKeepTheLastOfARepeatedName) {
  auto value = parse(R"({"b":1,"a":2,"B":3,"b":4})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_compact(*value), R"({"B":3,"a":2,"b":4})");
}

TEST(JsonWrite, CompactGoldenBytes) {
  Json value = Json::object();
  value["text"] = "q\" b\\ s/ \x01\x1f\n\t\r\b\f \xc3\xa9\x7f";
  value["neg"] = -5;
  value["big"] = UINT64_MAX;
  value["floats"] = Json::array({2.0, 1e3, -0.0, 0.001, 1e100, 1.5e-7, 18446744073709551616.0});
  value["empty"] = Json::array();
  value["obj"] = Json::object();
  value["none"] = nullptr;
  value["yes"] = true;
  EXPECT_EQ(to_compact(value),
            "{\"big\":18446744073709551615,\"empty\":[],\"floats\":[2.0,1000.0,-0.0,0.001,"
            "1e100,1.5e-7,1.8446744073709552e19],\"neg\":-5,\"none\":null,\"obj\":{},"
            "\"text\":\"q\\\" b\\\\ s/ \\u0001\\u001f\\n\\t\\r\\b\\f \xc3\xa9\x7f\",\"yes\":true}");
}

TEST(JsonWrite, PrettyIndentsByTwoAndEndsWithNewline) {
  auto value = parse(R"({"b":[1,{"c":null}],"a":{},"d":[]})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_pretty(*value),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": null\n    }\n  ],\n"
            "  \"d\": []\n}\n");
  EXPECT_EQ(to_pretty(Json(3)), "3\n");
}

TEST(JsonWrite, DocumentObjectKeepsInsertionOrder) {
  Json schema = Json::document_object();
  schema["type"] = "object";
  schema["required"] = Json::array({"b"});
  schema["properties"] = Json::object();
  schema["properties"]["b"] = 1;
  schema["properties"]["a"] = 2;
  schema["type"] = "string";
  EXPECT_EQ(to_compact(schema), R"({"type":"string","required":["b"],"properties":{"a":2,"b":1}})");
}

TEST(JsonWrite, RoundTripOfParsedText) {
  const std::string text = R"({"a":[true,false,null,-1,2,"x\u0000y"],"b":{"c":1.25}})";
  auto value = parse(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_compact(*value), text);
  EXPECT_EQ(*parse(to_compact(*value)), *value);
}

TEST(JsonWriter, StreamingPlacesCommas) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.value(1);
  w.value("s");
  w.null();
  w.end_array();
  w.key("b");
  w.value(false);
  w.key("c");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out, R"({"a":[1,"s",null],"b":false,"c":{}})");
}

}  // namespace
}  // namespace kelpo::core::json
