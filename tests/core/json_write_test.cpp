#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/online/cloud_records.hpp"
#include "core/setup/location.hpp"
#include "core/setup/records.hpp"
#include "json_test_records.hpp"

namespace kelpo::core::json::testing {
namespace {

CartLine full_line() {
  return CartLine{"p\"1\\",
                  2,
                  "s",
                  std::vector<OptionPick>{{"l", true}},
                  {{"i", Change::Extra}, {"j", Change::Remove}},
                  "no \x01 onion\n/é"};
}

TEST(RecordWriting, DeclaredOrderWithNullsAndEmptyLists) {
  EXPECT_EQ(write(CartLine{"p", 2, std::nullopt, std::nullopt, {}, std::nullopt}),
            R"({"productId":"p","quantity":2,"sizeId":null,"options":null,"ingredients":[],)"
            R"("notes":null})");
  EXPECT_EQ(write(CartLine{"p", -2, std::nullopt, std::vector<OptionPick>{}, {}, std::nullopt}),
            R"({"productId":"p","quantity":-2,"sizeId":null,"options":[],"ingredients":[],)"
            R"("notes":null})");
  EXPECT_EQ(
      write(full_line()),
      "{\"productId\":\"p\\\"1\\\\\",\"quantity\":2,\"sizeId\":\"s\",\"options\":[{\"lineId\":"
      "\"l\",\"extra\":true}],\"ingredients\":[{\"ingredientId\":\"i\",\"change\":\"extra\"},"
      "{\"ingredientId\":\"j\",\"change\":\"remove\"}],\"notes\":\"no \\u0001 onion\\n/é\"}");
}

TEST(RecordWriting, TakenInMembersStandAtTheRecordsLevel) {
  OrderLineInput line{CartLine{"p", 1, std::nullopt, std::nullopt, {}, std::nullopt}, "it"};
  EXPECT_EQ(write(line),
            R"({"productId":"p","quantity":1,"sizeId":null,"options":null,"ingredients":[],)"
            R"("notes":null,"itemId":"it"})");
  EXPECT_EQ(to_compact(to_json(line)),
            R"({"ingredients":[],"itemId":"it","notes":null,"options":null,"productId":"p",)"
            R"("quantity":1,"sizeId":null})");
}

TEST(RecordWriting, ValueFormSortsMembersAtEveryLevel) {
  EXPECT_EQ(to_compact(to_json(full_line())),
            "{\"ingredients\":[{\"change\":\"extra\",\"ingredientId\":\"i\"},{\"change\":"
            "\"remove\",\"ingredientId\":\"j\"}],\"notes\":\"no \\u0001 onion\\n/é\",\"options\":"
            "[{\"extra\":true,\"lineId\":\"l\"}],\"productId\":\"p\\\"1\\\\\",\"quantity\":2,"
            "\"sizeId\":\"s\"}");
}

TEST(RecordWriting, ClearableAndFreeFormMembers) {
  StaffPatch patch;
  patch.station_id = Patch<std::string>::null();
  EXPECT_EQ(write(patch), R"({"name":null,"role":null,"pin":null,"active":null,"stationId":null})");
  patch.station_id.set("s");
  patch.role = Role::Waiter;
  EXPECT_EQ(write(patch),
            R"({"name":null,"role":"waiter","pin":null,"active":null,"stationId":"s"})");

  ProbeOddments odd;
  odd.on_hand_milli = -1500;
  odd.digits = 2;
  odd.details = *parse(R"({"b":[1,2.5],"a":null})");
  EXPECT_EQ(write(odd), R"({"onHandMilli":-1500,"lowMilli":null,"digits":2,)"
                        R"("details":{"a":null,"b":[1,2.5]},"tags":null,"lastChange":null})");
}

TEST(RecordWriting, LocationInBothForms) {
  const Location location{"0190a1b2-0000-7000-8000-000000000001",
                          "Taquería \"El Sol\"",
                          "MXN",
                          2,
                          "America/Mexico_City",
                          "es",
                          true,
                          1734000000000};
  EXPECT_EQ(write(location),
            "{\"id\":\"0190a1b2-0000-7000-8000-000000000001\",\"name\":\"Taquería \\\"El Sol\\\"\","
            "\"currency\":\"MXN\",\"currencyDigits\":2,\"timezone\":\"America/Mexico_City\","
            "\"locale\":\"es\",\"taxInclusive\":true,\"createdAt\":1734000000000}");
  EXPECT_EQ(to_compact(to_json(location)),
            "{\"createdAt\":1734000000000,\"currency\":\"MXN\",\"currencyDigits\":2,\"id\":"
            "\"0190a1b2-0000-7000-8000-000000000001\",\"locale\":\"es\",\"name\":\"Taquería "
            "\\\"El Sol\\\"\",\"taxInclusive\":true,\"timezone\":\"America/Mexico_City\"}");
  auto back = read<Location>(write(location));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, location);
  auto stored = read_json<Location>(to_json(location));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, location);
}

TEST(RecordWriting, WrittenRecordsReadBackInEveryMode) {
  const CartLine line = full_line();
  auto from_text = read<CartLine>(write(line));
  ASSERT_TRUE(from_text.has_value());
  EXPECT_EQ(*from_text, line);
  auto from_value = read_json<CartLine>(to_json(line));
  ASSERT_TRUE(from_value.has_value());
  EXPECT_EQ(*from_value, line);
  const OrderLineInput order_line{line, std::nullopt};
  auto taken_in = read_json<OrderLineInput>(to_json(order_line));
  ASSERT_TRUE(taken_in.has_value()) << taken_in.error().text();
  EXPECT_EQ(*taken_in, order_line);
}

TEST(RecordWriting, SetupInputWritesAndReadsBack) {
  SetupInput input{"Casa", "MXN", "UTC", "es", true, {{"IVA", 1600, true}}, "Ana", "0042"};
  const std::string text = write(input);
  EXPECT_EQ(text,
            R"({"restaurantName":"Casa","currency":"MXN","timezone":"UTC","locale":"es",)"
            R"("taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],)"
            R"("ownerName":"Ana","ownerPin":"0042"})");
  auto back = read<SetupInput>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->owner_pin, "0042");
  EXPECT_EQ(back->tax_rates.size(), 1u);
}

TEST(RecordWriting, PrettyFormOfAValue) {
  EXPECT_EQ(to_pretty(to_json(OptionPick{"l", false})),
            "{\n  \"extra\": false,\n  \"lineId\": \"l\"\n}\n");
}

}  // namespace
}  // namespace kelpo::core::json::testing

namespace kelpo::core::json::testing {
namespace {

enum class Grade { low, high, unknown, broken };
constexpr auto describe(For<Grade>) {
  return enumeration<Grade>("Grade", {"low", "high"}).written_only(Grade::unknown, "unknown");
}

TEST(RecordWriting, EnumerationValueWithoutTextIsAFault) {
  EXPECT_THROW(write(static_cast<Change>(2)), Fault);
  EXPECT_THROW(write(Grade::broken), Fault);
  EXPECT_EQ(to_text(Change::Extra), "extra");
  EXPECT_EQ(from_text<Change>("remove"), Change::Remove);
  EXPECT_EQ(from_text<Change>("Remove"), std::nullopt);
}

// A written-only marker has its text in answers and value forms, but reading refuses the text
// and the schema does not list it.
TEST(RecordWriting, WrittenOnlyValueIsWrittenButNeverReadNorPublished) {
  EXPECT_EQ(write(Grade::unknown), R"("unknown")");
  EXPECT_EQ(to_json(Grade::unknown), Json("unknown"));
  EXPECT_EQ(to_text(Grade::high), "high");
  EXPECT_EQ(from_text<Grade>("unknown"), std::nullopt);
  EXPECT_FALSE(read<Grade>(R"("unknown")").has_value());
  EXPECT_EQ(to_compact(schema<Grade>()), R"({"type":"string","enum":["low","high"]})");
  EXPECT_THROW((void)enumeration<Grade>("Grade", {"low", "high"}).written_only(Grade::high, "x"),
               Fault);
}

// A member kept as the text that came keeps it through the value form (stored settings, event
// payloads): the value written, read back as the record and written again gives the same bytes;
// a number never becomes a double, members keep their order and spaces stay.
TEST(RecordWriting, AKeptTextSurvivesTheValueForm) {
  std::string long_integer;  // 108 digits, past any 64-bit integer
  for (int i = 0; i < 36; ++i) long_integer += "123";
  ASSERT_EQ(long_integer.size(), 108u);
  struct Case {
    std::string text;
    std::string written;  // the spaces between the list's elements are the list's own
  };
  const Case cases[] = {
      {R"({"messages":[)" + long_integer + "]}", R"({"messages":[)" + long_integer + "]}"},
      {R"({"messages":[-)" + long_integer + R"(.5e-3,1e5,1E+5,-0,1.50]})",
       R"({"messages":[-)" + long_integer + R"(.5e-3,1e5,1E+5,-0,1.50]})"},
      {R"({"messages":[{"type":"order.placed","id":"m1","payload":{"z":1e5,"a":)" + long_integer +
           "}}]}",
       R"({"messages":[{"type":"order.placed","id":"m1","payload":{"z":1e5,"a":)" + long_integer +
           "}}]}"},
      {R"({"messages":[ {"b" : [ ], "a":{}} , "x"]})", R"({"messages":[{"b" : [ ], "a":{}},"x"]})"},
      {R"({"messages":[1e400]})", R"({"messages":[1e400]})"},
  };
  for (const auto& c : cases) {
    auto inbox = read<online::Inbox>(c.text);
    ASSERT_TRUE(inbox) << c.text << ": " << inbox.error().text();
    EXPECT_EQ(write(*inbox), c.written);
    const Json value = to_json(*inbox);
    EXPECT_EQ(to_compact(value), c.written);
    auto back = read_json<online::Inbox>(value);
    ASSERT_TRUE(back) << c.text << ": " << back.error().text();
    EXPECT_EQ(write(*back), c.written);
    EXPECT_EQ(*back, *inbox);
  }
}

// A kept text in a value form still reads as what it holds when a record wants its structure,
// and is named by its value when it does not fit; one that holds no value fails as its text does.
TEST(RecordWriting, AKeptTextReadsAsTheValueItHolds) {
  auto inbox = read<online::Inbox>(
      R"({"messages":[{"type":"a","id":"2","payload":{"n":1e5}},7,"x",{"id":"3","type":1},1e400]})");
  ASSERT_TRUE(inbox) << inbox.error().text();
  const Json value = to_json(*inbox);
  const Array& kept = value.find("messages")->as_array();
  ASSERT_EQ(kept.size(), 5u);
  for (const Json& k : kept) EXPECT_TRUE(k.is_raw());

  auto message = read_json<online::Message>(kept[0]);
  ASSERT_TRUE(message) << message.error().text();
  EXPECT_EQ(message->id, "2");
  EXPECT_EQ(message->type, "a");
  EXPECT_EQ(to_compact(message->payload), R"({"n":100000.0})");

  struct Refused {
    std::size_t at;
    std::string message;
  };
  const Refused refused[] = {
      {1, "invalid type: integer `7`, expected struct Message"},
      {2, "invalid type: string \"x\", expected struct Message"},
      {3, "invalid type: integer `1`, expected a string"},
      {4, "number out of range"},  // as the text reader says of it
  };
  for (const auto& r : refused) {
    auto read = read_json<online::Message>(kept[r.at]);
    ASSERT_FALSE(read) << r.at;
    EXPECT_EQ(read.error().message, r.message) << r.at;
  }
  EXPECT_EQ(read<online::Message>("1e400").error().message, "number out of range");
  EXPECT_EQ(describe(kept[1]), "integer `7`");
  // Only a record's value form carries kept texts; a parse gives the structure.
  auto parsed = parse(to_compact(Json(Array{kept[0], kept[1]})));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->as_array()[0].is_object());
  EXPECT_EQ(parsed->as_array()[1], Json(7));
}

}  // namespace
}  // namespace kelpo::core::json::testing
