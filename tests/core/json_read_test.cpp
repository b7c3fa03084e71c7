#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "json_test_records.hpp"

namespace kelpo::core::json::testing {
namespace {

using ReadFn = std::optional<ReadError> (*)(std::string_view);

template <class T>
std::optional<ReadError> try_read(std::string_view body) {
  auto result = read<T>(body);
  if (result) return std::nullopt;
  return result.error();
}

struct Case {
  const char* label;
  ReadFn reader;
  std::string body;
  int status;  // 0: reads
  std::string path;
  std::string text;  // message with line and column
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class RecordReading : public ::testing::TestWithParam<Case> {};

TEST_P(RecordReading, AnswersWithClassPathAndMessage) {
  const Case& c = GetParam();
  const auto error = c.reader(c.body);
  if (c.status == 0) {
    EXPECT_FALSE(error.has_value()) << c.body << "\n" << error->api_message();
    return;
  }
  ASSERT_TRUE(error.has_value()) << c.body;
  EXPECT_EQ(error->status(), c.status) << c.body;
  EXPECT_EQ(error->path.text(), c.path) << c.body;
  EXPECT_EQ(error->text(), c.text) << c.body;
}

constexpr ReadFn quote = try_read<QuoteInput>;
constexpr ReadFn order = try_read<OrderInput>;
constexpr ReadFn patch = try_read<StaffPatch>;

// A quote whose first line's `quantity` is written as `q`.
std::string quantity(const std::string& q) {
  return R"({"lines":[{"productId":"p","quantity":)" + q + "}]}";
}
// A quote whose first line's first ingredient change has `change` written as `c`.
std::string change(const std::string& c) {
  return R"({"lines":[{"productId":"p","quantity":1,"ingredients":[{"ingredientId":"i","change":)" +
         c + "}]}]}";
}
// An order whose only line is written as `line`.
std::string order_line(const std::string& line) {
  return R"({"type":"takeout","lines":[)" + line + "]}";
}
std::string deep_unknown(int levels) {
  return R"({"lines":[],"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    ObjectForm, RecordReading,
    ::testing::Values(
        Case{"duplicate member at its name", quote, R"({"lines":[],"lines":[]})", 422, "",
             "duplicate field `lines` at line 1 column 19"},
        Case{"duplicate optional member, both null", patch, R"({"name":null,"name":null})", 422, "",
             "duplicate field `name` at line 1 column 19"},
        Case{"missing required member at the closing brace", quote, "{}", 422, "",
             "missing field `lines` at line 1 column 2"},
        Case{"first missing member in declaration order", quote, R"({"lines":[{"notes":null}]})",
             422, "lines[0]", "missing field `productId` at line 1 column 24"},
        Case{"line and column across lines", quote,
             "{\n  \"lines\": [\n    {\"productId\": \"p\"}\n  ]\n}", 422, "lines[0]",
             "missing field `quantity` at line 3 column 22"},
        Case{"all-optional record reads from {}", patch, "{}", 0, "", ""},
        Case{"other capitals are another member", quote, R"({"Lines":[1],"lines":[]})", 0, "", ""},
        Case{"unknown member skipped when deep", quote,
             R"({"x":{"a":[[{"b":[1,{"c":"d"}]}]]},"y":-1.5e3,"lines":[]})", 0, "", ""},
        Case{"unknown member nested 126 more levels", quote, deep_unknown(126), 0, "", ""},
        Case{"the 128th level is refused", quote, deep_unknown(127), 400, "x",
             "recursion limit exceeded at line 1 column 143"},
        Case{"malformed unknown member fails the body", quote, R"({"x":[1,],"lines":[]})", 400, "x",
             "trailing comma at line 1 column 9"},
        Case{"trailing comma in an object", quote, R"({"lines":[],})", 400, "",
             "trailing comma at line 1 column 13"},
        Case{"empty body", quote, "", 400, "", "EOF while parsing a value at line 1 column 0"},
        Case{"white space body", quote, "  ", 400, "",
             "EOF while parsing a value at line 1 column 2"},
        Case{"null body", quote, "null", 422, "",
             "invalid type: null, expected struct QuoteInput at line 1 column 4"},
        Case{"string body", quote, R"("x")", 422, "",
             "invalid type: string \"x\", expected struct QuoteInput at line 1 column 3"},
        Case{"trailing value after the body", quote, R"({"lines":[]} {})", 400, "",
             "trailing characters at line 1 column 14"},
        Case{"trailing white space is fine", quote, "{\"lines\":[]} \n\t", 0, "", ""},
        Case{"null list refused", quote, R"({"lines":null})", 422, "lines",
             "invalid type: null, expected a sequence at line 1 column 13"},
        Case{"nested record null refused", order,
             R"({"type":"takeout","customer":null,"lines":[]})", 422, "customer",
             "invalid type: null, expected struct Customer at line 1 column 33"},
        Case{"text given a number", patch, R"({"name":5})", 422, "name",
             "invalid type: integer `5`, expected a string at line 1 column 9"},
        Case{"boolean given a text", patch, R"({"active":"yes"})", 422, "active",
             "invalid type: string \"yes\", expected a boolean at line 1 column 15"}));

INSTANTIATE_TEST_SUITE_P(
    Integers, RecordReading,
    ::testing::Values(
        Case{"largest i64", quote, quantity("9223372036854775807"), 0, "", ""},
        Case{"negative reads", quote, quantity("-5"), 0, "", ""},
        Case{"smallest i64", quote, quantity("-9223372036854775808"), 0, "", ""},
        Case{"2.0 is a float", quote, quantity("2.0"), 422, "lines[0].quantity",
             "invalid type: floating point `2.0`, expected i64 at line 1 column 41"},
        Case{"1e3 is a float", quote, quantity("1e3"), 422, "lines[0].quantity",
             "invalid type: floating point `1000.0`, expected i64 at line 1 column 41"},
        Case{"-0 is a float", quote, quantity("-0"), 422, "lines[0].quantity",
             "invalid type: floating point `-0.0`, expected i64 at line 1 column 40"},
        Case{"quoted number", quote, quantity("\"2\""), 422, "lines[0].quantity",
             "invalid type: string \"2\", expected i64 at line 1 column 41"},
        Case{"2^63 fits unsigned: invalid value", quote, quantity("9223372036854775808"), 422,
             "lines[0].quantity",
             "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 57"},
        Case{"2^64 is a float", quote, quantity("18446744073709551616"), 422, "lines[0].quantity",
             "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 "
             "column 58"},
        Case{"below the signed range is a float", quote, quantity("-9223372036854775809"), 422,
             "lines[0].quantity",
             "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 "
             "column 58"},
        Case{"boolean", quote, quantity("true"), 422, "lines[0].quantity",
             "invalid type: boolean `true`, expected i64 at line 1 column 42"},
        Case{"out of double range", quote, quantity("1e400"), 400, "lines[0].quantity",
             "number out of range at line 1 column 43"},
        Case{"leading zero", quote, quantity("01"), 400, "lines[0].quantity",
             "invalid number at line 1 column 40"}));

INSTANTIATE_TEST_SUITE_P(
    ArrayForm, RecordReading,
    ::testing::Values(
        Case{"short line with defaults", quote, R"({"lines":[["p",2]]})", 0, "", ""},
        Case{"full line", quote, R"({"lines":[["p",2,null,[["l"]],[["i","extra"]],"n"]]})", 0, "",
             ""},
        Case{"too few elements", quote, R"({"lines":[["p"]]})", 422, "lines[0]",
             "invalid length 1, expected struct CartLine with 6 elements at line 1 column 15"},
        Case{"empty array", quote, R"({"lines":[[]]})", 422, "lines[0]",
             "invalid length 0, expected struct CartLine with 6 elements at line 1 column 12"},
        Case{"too many elements", quote, R"({"lines":[["p",2,null,null,[],null,7]]})", 400,
             "lines[0]", "trailing characters at line 1 column 36"},
        Case{"trailing comma", quote, R"({"lines":[["p",2,null,null,[],null,]]})", 400, "lines[0]",
             "trailing comma at line 1 column 36"},
        Case{"record of one member as two elements", quote, "[[],[]]", 400, "",
             "trailing characters at line 1 column 5"},
        Case{"element failure carries its position", quote, R"({"lines":[["p","2"]]})", 422,
             "lines[0][1]", "invalid type: string \"2\", expected i64 at line 1 column 18"},
        Case{"nested record too short", quote,
             R"({"lines":[{"productId":"p","quantity":1,"ingredients":[["i"]]}]})", 422,
             "lines[0].ingredients[0]",
             "invalid length 1, expected struct IngredientChange with 2 elements at line 1 column "
             "60"},
        Case{"optional without tail permission needs its element", order,
             R"(["takeout",null,null,{},null])", 422, "",
             "invalid length 5, expected struct OrderInput with 6 elements at line 1 column 29"},
        Case{"a short array names the first member it cannot leave off", order,
             R"(["takeout",null,null])", 422, "",
             "invalid length 4, expected struct OrderInput with 6 elements at line 1 column 21"},
        Case{"clearable may be left off the end", patch, R"([null,null,null,true])", 0, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Enumerations, RecordReading,
    ::testing::Values(
        Case{"text", quote, change(R"("extra")"), 0, "", ""},
        Case{"single-key map", quote, change(R"({"extra":null})"), 0, "", ""},
        Case{"wrong case", quote, change(R"("Extra")"), 422, "lines[0].ingredients[0].change",
             "unknown variant `Extra`, expected `remove` or `extra` at line 1 column 91"},
        Case{"number", quote, change("5"), 400, "lines[0].ingredients[0].change",
             "expected value at line 1 column 85"},
        Case{"null where not optional", quote, change("null"), 400,
             "lines[0].ingredients[0].change", "expected value at line 1 column 85"},
        Case{"map value not null", quote, change(R"({"extra":1})"), 422,
             "lines[0].ingredients[0].change",
             "invalid type: integer `1`, expected unit at line 1 column 94"},
        Case{"map with two keys", quote, change(R"({"extra":null,"remove":null})"), 400,
             "lines[0].ingredients[0].change", "expected value at line 1 column 97"},
        Case{"empty map", quote, change("{}"), 400, "lines[0].ingredients[0].change",
             "expected value at line 1 column 86"},
        Case{"many texts listed in order", patch, R"({"role":"Owner"})", 422, "role",
             "unknown variant `Owner`, expected one of `owner`, `manager`, `cashier`, `waiter`, "
             "`kitchen` at line 1 column 15"},
        Case{"optional enumeration null", patch, R"({"role":null})", 0, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Text, RecordReading,
    ::testing::Values(
        Case{"invalid UTF-8 in a skipped member", quote, "{\"lines\":[],\"x\":\"\xff\"}", 400, "x",
             "invalid unicode code point at line 1 column 18"},
        Case{"invalid UTF-8 in a name", quote, "{\"\xc3\":1}", 400, "",
             "invalid unicode code point at line 1 column 3"},
        Case{"lone trailing surrogate", quote, R"({"lines":[],"x":"\udc00"})", 400, "x",
             "lone leading surrogate in hex escape at line 1 column 23"},
        Case{"lone leading surrogate in a read text", quote,
             R"({"lines":[{"productId":"\ud800","quantity":1}]})", 400, "lines[0].productId",
             "unexpected end of hex escape at line 1 column 31"},
        Case{"escaped member name matches", quote, R"({"l\u0069nes":[]})", 0, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    TakenInLine, RecordReading,
    ::testing::Values(
        Case{"line as an array", order, order_line(R"(["p",1])"), 422, "lines[0]",
             "invalid type: sequence, expected struct OrderLineInput at line 1 column 27"},
        Case{"repeated cart member", order,
             order_line(R"({"productId":"p","productId":"q","quantity":1})"), 422, "lines[0]",
             "duplicate field `productId` at line 1 column 73"},
        Case{"repeated own member", order, order_line(R"({"itemId":"a","itemId":"b"})"), 422,
             "lines[0]", "duplicate field `itemId` at line 1 column 49"},
        Case{"wrong type inside carries the member's path", order,
             order_line(R"({"productId":"p","quantity":"2"})"), 422, "lines[0].quantity",
             "invalid type: string \"2\", expected i64 at line 1 column 59"},
        Case{"only the own member", order, order_line(R"({"itemId":"a"})"), 422, "lines[0]",
             "missing field `productId` at line 1 column 41"},
        Case{"surplus element of a nested array form", order,
             order_line(R"({"productId":"p","quantity":1,"options":[["l",true,5]]})"), 422,
             "lines[0].options[0]",
             "invalid length 3, expected 2 elements in sequence at line 1 column 82"},
        Case{"change as a map holding {}", order,
             order_line(R"({"productId":"p","quantity":1,"ingredients":[["i",{"extra":{}}]]})"), 0,
             "", ""},
        Case{"change as an empty map", order,
             order_line(R"({"productId":"p","quantity":1,"ingredients":[["i",{}]]})"), 422,
             "lines[0].ingredients[0][1]",
             "invalid value: map, expected map with a single key at line 1 column 82"},
        Case{"change as a number", order,
             order_line(R"({"productId":"p","quantity":1,"ingredients":[["i",5]]})"), 422,
             "lines[0].ingredients[0][1]",
             "invalid type: integer `5`, expected string or map at line 1 column 81"},
        Case{"other member dropped", order,
             order_line(R"({"productId":"p","quantity":1,"price":9,"itemId":null})"), 0, "", ""},
        Case{"malformed member set aside", order, order_line(R"({"productId":"p","x":[1,]})"), 400,
             "lines[0].x", "trailing comma at line 1 column 52"}));

TEST(RecordReadingValues, OptionalDefaultedAndClearableMembers) {
  auto line = read<CartLine>(R"({"quantity":2,"productId":"p","x":{"y":[]}})");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, (CartLine{"p", 2, std::nullopt, std::nullopt, {}, std::nullopt}));

  auto with_empty = read<CartLine>(R"({"productId":"p","quantity":2,"options":[]})");
  ASSERT_TRUE(with_empty.has_value());
  ASSERT_TRUE(with_empty->options.has_value());
  EXPECT_TRUE(with_empty->options->empty());

  auto absent = read<StaffPatch>("{}");
  auto cleared = read<StaffPatch>(R"({"stationId":null})");
  auto set = read<StaffPatch>(R"({"stationId":"s1"})");
  auto by_position = read<StaffPatch>(R"([null,null,null,null,null])");
  ASSERT_TRUE(absent && cleared && set && by_position);
  EXPECT_TRUE(absent->station_id.is_absent());
  EXPECT_TRUE(cleared->station_id.is_null());
  ASSERT_TRUE(set->station_id.has_value());
  EXPECT_EQ(set->station_id.value(), "s1");
  EXPECT_TRUE(by_position->station_id.is_null());
}

TEST(RecordReadingValues, TakenInLineReadsBothParts) {
  auto input = read<OrderInput>(
      R"({"lines":[{"itemId":"it","notes":"n","productId":"p","quantity":3,)"
      R"("ingredients":[{"change":{"extra":null},"ingredientId":"i"}]}],"type":"delivery"})");
  ASSERT_TRUE(input.has_value()) << input.error().api_message();
  ASSERT_EQ(input->lines.size(), 1u);
  const OrderLineInput& line = input->lines[0];
  EXPECT_EQ(line.item_id, "it");
  EXPECT_EQ(line.line.product_id, "p");
  EXPECT_EQ(line.line.quantity, 3);
  EXPECT_EQ(line.line.notes, "n");
  ASSERT_EQ(line.line.ingredients.size(), 1u);
  EXPECT_EQ(line.line.ingredients[0].change, Change::Extra);
  EXPECT_EQ(input->type, OrderType::Delivery);
}

TEST(RecordReadingValues, ApiMessagesOfBothClasses) {
  auto shape = read<QuoteInput>(quantity("\"2\""));
  ASSERT_FALSE(shape.has_value());
  EXPECT_EQ(shape.error().code(), "invalid_body");
  EXPECT_EQ(shape.error().api_message(),
            "Failed to deserialize the JSON body into the target type: lines[0].quantity: "
            "invalid type: string \"2\", expected i64 at line 1 column 41");
  auto top = read<QuoteInput>("{}");
  EXPECT_EQ(top.error().api_message(),
            "Failed to deserialize the JSON body into the target type: missing field `lines` at "
            "line 1 column 2");
  auto malformed = read<QuoteInput>(R"({"lines":[],})");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().code(), "invalid_json");
  EXPECT_EQ(malformed.error().api_message(),
            "Failed to parse the request body as JSON: trailing comma at line 1 column 13");
}

struct ValueCase {
  const char* label;
  std::string value;
  std::string path;
  std::string message;  // empty: reads
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class ValueReading : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueReading, ReadsStoredValues) {
  const ValueCase& c = GetParam();
  auto value = parse(c.value);
  ASSERT_TRUE(value.has_value());
  auto settings = read_json<ProbeSettings>(*value);
  if (c.message.empty()) {
    EXPECT_TRUE(settings.has_value()) << settings.error().text();
    return;
  }
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().path.text(), c.path);
  EXPECT_EQ(settings.error().text(), c.message);
  EXPECT_EQ(settings.error().line, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ValueReading,
    ::testing::Values(
        ValueCase{"empty object takes defaults", "{}", "", ""},
        ValueCase{"enumeration as text", R"({"stockPolicy":"block"})", "", ""},
        ValueCase{"enumeration as single-key map", R"({"stockPolicy":{"block":null}})", "", ""},
        ValueCase{"map with two keys", R"({"stockPolicy":{"block":null,"warn":null}})",
                  "stockPolicy", "invalid value: map, expected map with a single key"},
        ValueCase{"empty map", R"({"stockPolicy":{}})", "stockPolicy",
                  "invalid value: map, expected map with a single key"},
        ValueCase{"map value {} is not null here", R"({"stockPolicy":{"block":{}}})", "stockPolicy",
                  "invalid type: map, expected unit"},
        ValueCase{"number", R"({"stockPolicy":2})", "stockPolicy",
                  "invalid type: integer `2`, expected string or map"},
        ValueCase{"unknown text", R"({"stockPolicy":"Block"})", "stockPolicy",
                  "unknown variant `Block`, expected one of `allow_negative`, `warn`, `block`"},
        ValueCase{"optional enumeration null", R"({"overridePolicy":null})", "", ""},
        ValueCase{"quoted integer", R"({"keep":"7"})", "keep",
                  "invalid type: string \"7\", expected i64"},
        ValueCase{"array form", R"([false,"block",null,3])", "", ""},
        ValueCase{"array form left off entirely", "[]", "", ""},
        ValueCase{"array form too long", R"([false,"block",null,3,9])", "",
                  "invalid length 5, expected fewer elements in array"},
        ValueCase{"not a record", "[[]]", "[0]", "invalid type: sequence, expected a boolean"},
        ValueCase{"wrong kind", "7", "",
                  "invalid type: integer `7`, expected struct ProbeSettings"}));

TEST(ValueReadingValues, ReadsWhatWasWrittenAndKeepsDefaults) {
  ProbeSettings settings{false, StockPolicy::Block, StockPolicy::AllowNegative, 3};
  auto back = read_json<ProbeSettings>(to_json(settings));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, settings);
  auto defaults = read_json<ProbeSettings>(*parse(R"({"auto86":false})"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(*defaults, (ProbeSettings{false, StockPolicy::Warn, std::nullopt, 7}));
}

}  // namespace
}  // namespace kelpo::core::json::testing
