#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/setup/location.hpp"
#include "core/setup/records.hpp"
#include "json_test_records.hpp"

namespace kelpo::core::json::testing {
namespace {

std::vector<std::string> names(const SchemaList& list) {
  std::vector<std::string> out;
  for (const auto& [name, schema] : list) out.push_back(name);
  return out;
}

TEST(RecordSchema, RequiredInDeclarationOrderPropertiesByName) {
  EXPECT_EQ(to_compact(schema<SetupInput>()),
            "{\"type\":\"object\",\"required\":[\"restaurantName\",\"currency\",\"timezone\","
            "\"locale\",\"taxInclusive\",\"taxRates\",\"ownerName\",\"ownerPin\"],\"properties\":{"
            "\"currency\":{\"type\":\"string\",\"description\":\"ISO 4217 code, one of "
            "`currency::SUPPORTED`.\"},\"locale\":{\"type\":\"string\",\"description\":\"`en` or "
            "`es`.\"},\"ownerName\":{\"type\":\"string\"},\"ownerPin\":{\"type\":\"string\","
            "\"description\":\"4-6 digits.\"},\"restaurantName\":{\"type\":\"string\"},"
            "\"taxInclusive\":{\"type\":\"boolean\",\"description\":\"Menu prices already include "
            "tax (common in Mexico) vs. tax added at checkout.\"},\"taxRates\":{\"type\":\"array\","
            "\"items\":{\"$ref\":\"#/components/schemas/TaxRateInput\"}},\"timezone\":{\"type\":"
            "\"string\",\"description\":\"IANA time zone, e.g. `America/Mexico_City`.\"}}}");
}

TEST(RecordSchema, LocationHasASmallUnsignedWithMinimum) {
  EXPECT_EQ(to_compact(schema<Location>()),
            "{\"type\":\"object\",\"description\":\"The configured restaurant (one per hub).\","
            "\"required\":[\"id\",\"name\",\"currency\",\"currencyDigits\",\"timezone\",\"locale\","
            "\"taxInclusive\",\"createdAt\"],\"properties\":{\"createdAt\":{\"type\":\"integer\","
            "\"format\":\"int64\"},\"currency\":{\"type\":\"string\"},\"currencyDigits\":{\"type\":"
            "\"integer\",\"format\":\"int32\",\"minimum\":0},\"id\":{\"type\":\"string\"},"
            "\"locale\":{\"type\":\"string\"},\"name\":{\"type\":\"string\"},\"taxInclusive\":{"
            "\"type\":\"boolean\"},\"timezone\":{\"type\":\"string\"}}}");
  SchemaList list;
  schemas<Location>(list);
  EXPECT_TRUE(list.empty());
}

TEST(RecordSchema, NullableDefaultedAndListMembers) {
  EXPECT_EQ(to_compact(schema<CartLine>()),
            "{\"type\":\"object\",\"description\":\"One line as the register sends it.\","
            "\"required\":[\"productId\",\"quantity\"],\"properties\":{\"ingredients\":{\"type\":"
            "\"array\",\"items\":{\"$ref\":\"#/components/schemas/IngredientChange\"},"
            "\"description\":\"Sin / Extra on the recipe's base lines.\"},\"notes\":{\"type\":["
            "\"string\",\"null\"]},\"options\":{\"type\":[\"array\",\"null\"],\"items\":{\"$ref\":"
            "\"#/components/schemas/OptionPick\"},\"description\":\"Picked options of the recipe's "
            "choice groups, defaults included.\\nOmitted = the defaults.\"},\"productId\":{"
            "\"type\":\"string\"},\"quantity\":{\"type\":\"integer\",\"format\":\"int64\"},"
            "\"sizeId\":{\"type\":[\"string\",\"null\"],\"description\":\"Required when the "
            "product has more than one size.\"}}}");
}

TEST(RecordSchema, AllOptionalRecordHasNoRequiredKey) {
  const Json s = schema<StaffPatch>();
  EXPECT_EQ(s.find("required"), nullptr);
  EXPECT_EQ(to_compact(*s.find("properties")->find("role")),
            R"({"oneOf":[{"$ref":"#/components/schemas/Role"},{"type":"null"}]})");
  EXPECT_EQ(to_compact(*s.find("properties")->find("active")), R"({"type":["boolean","null"]})");
}

TEST(RecordSchema, RecordWhoseMembersAllDefault) {
  EXPECT_EQ(to_compact(schema<ProbeSettings>()),
            "{\"type\":\"object\",\"properties\":{\"auto86\":{\"type\":\"boolean\"},\"keep\":{"
            "\"type\":\"integer\",\"format\":\"int64\"},\"overridePolicy\":{\"oneOf\":[{\"$ref\":"
            "\"#/components/schemas/StockPolicy\"},{\"type\":\"null\"}]},\"stockPolicy\":{"
            "\"$ref\":\"#/components/schemas/StockPolicy\"}}}");
}

TEST(RecordSchema, ReferencesStockQuantitiesAndFreeForm) {
  EXPECT_EQ(to_compact(schema<ProbeOddments>()),
            "{\"type\":\"object\",\"required\":[\"onHandMilli\",\"digits\",\"details\"],"
            "\"properties\":{\"details\":{},\"digits\":{\"type\":\"integer\",\"format\":\"int32\","
            "\"minimum\":0},\"lastChange\":{\"oneOf\":[{\"$ref\":\"#/components/schemas/"
            "IngredientChange\",\"description\":\"The latest change.\"},{\"type\":\"null\"}]},"
            "\"lowMilli\":{\"oneOf\":[{\"$ref\":\"#/components/schemas/i64\"},{\"type\":\"null\"}]"
            "},\"onHandMilli\":{\"$ref\":\"#/components/schemas/i64\",\"description\":\"On "
            "hand.\"},\"tags\":{\"type\":[\"array\",\"null\"],\"items\":{\"type\":\"string\"},"
            "\"description\":\"Labels.\"}}}");
  SchemaList list;
  schemas<ProbeOddments>(list);
  EXPECT_EQ(names(list), (std::vector<std::string>{"i64", "i64", "IngredientChange", "Change"}));
  EXPECT_EQ(to_compact(list[0].second), R"({"type":"integer","format":"int64"})");
}

TEST(RecordSchema, TakenInRecordIsAnAllOf) {
  EXPECT_EQ(to_compact(schema<OrderLineInput>()),
            "{\"allOf\":[{\"$ref\":\"#/components/schemas/CartLine\"},{\"type\":\"object\","
            "\"properties\":{\"itemId\":{\"type\":[\"string\",\"null\"],\"description\":\"Existing "
            "line to keep/update; omit for a new line.\"}}}],\"description\":\"A line when saving "
            "an order. `item_id` refers to an existing line.\"}");
}

TEST(RecordSchema, EnumerationIsAStringWithItsTexts) {
  EXPECT_EQ(to_compact(schema<StockPolicy>()),
            R"({"type":"string","enum":["allow_negative","warn","block"]})");
  EXPECT_EQ(to_compact(schema<ProbeRounding>()),
            R"({"type":"string","description":"How a probe amount is rounded.",)"
            R"("enum":["down","nearest","up"]})");
  EXPECT_EQ(to_compact(schema<Change>()), R"({"type":"string","enum":["remove","extra"]})");
}

// An enumeration member published as a plain string: a string (nullable when optional) with the
// member's text, and no component brought along for it; it is read and written by its texts.
TEST(RecordSchema, EnumerationPublishedAsPlainString) {
  EXPECT_EQ(to_compact(schema<ProbeReasons>()),
            "{\"type\":\"object\",\"required\":[\"listed\",\"referred\"],\"properties\":{"
            "\"listed\":{\"type\":\"string\",\"description\":\"`down` or `up`.\"},"
            "\"maybe\":{\"type\":[\"string\",\"null\"]},"
            "\"referred\":{\"$ref\":\"#/components/schemas/ProbeRounding\"}}}");
  SchemaList list;
  schemas<ProbeReasons>(list);
  EXPECT_EQ(names(list), (std::vector<std::string>{"ProbeRounding"}));
  EXPECT_EQ(write(ProbeReasons{.listed = ProbeRounding::nearest}),
            R"({"listed":"nearest","maybe":null,"referred":"up"})");
  auto read_back = read<ProbeReasons>(R"({"listed":"up","referred":"down"})");
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->listed, ProbeRounding::up);
  EXPECT_FALSE(read<ProbeReasons>(R"({"listed":"sideways","referred":"down"})"));
}

TEST(RecordSchema, CollectorAppendsBatchesThenRecurses) {
  SchemaList list;
  schemas<OrderInput>(list);
  EXPECT_EQ(names(list),
            (std::vector<std::string>{"OrderType", "Customer", "OrderLineInput", "CartLine",
                                      "OptionPick", "IngredientChange", "Change"}));
  EXPECT_EQ(list[3].second, schema<CartLine>());
  SchemaList setup;
  schemas<SetupInput>(setup);
  EXPECT_EQ(names(setup), (std::vector<std::string>{"TaxRateInput"}));
}

TEST(RecordSchema, DocumentOrderOfKeysInPrettyText) {
  EXPECT_EQ(to_pretty(schema<OptionPick>()),
            "{\n"
            "  \"type\": \"object\",\n"
            "  \"description\": \"A picked option of a choice group.\",\n"
            "  \"required\": [\n"
            "    \"lineId\"\n"
            "  ],\n"
            "  \"properties\": {\n"
            "    \"extra\": {\n"
            "      \"type\": \"boolean\",\n"
            "      \"description\": \"Extra of this option (\\\"doble proteína\\\").\"\n"
            "    },\n"
            "    \"lineId\": {\n"
            "      \"type\": \"string\"\n"
            "    }\n"
            "  }\n"
            "}\n");
}

}  // namespace
}  // namespace kelpo::core::json::testing
