#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/setup/location.hpp"
#include "core/setup/records.hpp"

namespace kelpo::core {
namespace {

const std::string kRates = R"([{"name":"IVA","rateBp":1600,"isDefault":true},["Exento",0,false]])";

std::string setup_body(const std::string& owner_pin) {
  return R"({"restaurantName":"Casa","currency":"mxn","timezone":"UTC","locale":"es",)"
         R"("taxInclusive":true,"taxRates":)" +
         kRates + R"(,"ownerName":"Ana","ownerPin":)" + owner_pin + "}";
}

TEST(SetupInputReading, ReadsBothFormsWithoutTouchingValues) {
  auto input = json::read<SetupInput>(setup_body(R"(" 0042 ")"));
  ASSERT_TRUE(input.has_value()) << input.error().api_message();
  EXPECT_EQ(input->currency, "mxn");
  EXPECT_EQ(input->owner_pin, " 0042 ");
  ASSERT_EQ(input->tax_rates.size(), 2u);
  EXPECT_EQ(input->tax_rates[0].rate_bp, 1600);
  EXPECT_TRUE(input->tax_rates[0].is_default);
  EXPECT_EQ(input->tax_rates[1].name, "Exento");

  auto positional = json::read<SetupInput>(R"(["Casa","MXN","UTC","en",false,[],"Ana","1234"])");
  ASSERT_TRUE(positional.has_value());
  EXPECT_TRUE(positional->tax_rates.empty());
}

TEST(SetupInputReading, Failures) {
  struct Case {
    std::string body;
    std::string message;  // api message
  };
  const Case cases[] = {
      {"{}",
       "Failed to deserialize the JSON body into the target type: missing field `restaurantName` "
       "at line 1 column 2"},
      {setup_body("42"),
       "Failed to deserialize the JSON body into the target type: ownerPin: invalid type: integer "
       "`42`, expected a string at line 1 column 202"},
      {setup_body("null"),
       "Failed to deserialize the JSON body into the target type: ownerPin: invalid type: null, "
       "expected a string at line 1 column 204"},
      {R"(["Casa","MXN","UTC","en",false,[],"Ana"])",
       "Failed to deserialize the JSON body into the target type: invalid length 7, expected "
       "struct SetupInput with 8 elements at line 1 column 40"},
      {R"(["Casa","MXN","UTC","en",false,[["IVA",1600]],"Ana","1"])",
       "Failed to deserialize the JSON body into the target type: [5][0]: invalid length 2, "
       "expected struct TaxRateInput with 3 elements at line 1 column 44"},
      {R"(["Casa","MXN","UTC","en",false,{},"Ana","1"])",
       "Failed to deserialize the JSON body into the target type: [5]: invalid type: map, "
       "expected a sequence at line 1 column 31"},
      {R"(["Casa","MXN","UTC","en","no",[],"Ana","1"])",
       "Failed to deserialize the JSON body into the target type: [4]: invalid type: string "
       "\"no\", expected a boolean at line 1 column 29"},
      {R"({"restaurantName":"C","currency":"M","timezone":"U","locale":"e","taxInclusive":true,"taxRates":[{"name":"a","rateBp":1,"isDefault":true},{"name":"b","rateBp":"x","isDefault":false}],"ownerName":"A","ownerPin":"1"})",
       "Failed to deserialize the JSON body into the target type: taxRates[1].rateBp: invalid "
       "type: string \"x\", expected i64 at line 1 column 162"},
      {R"(["Casa","MXN","UTC","en",false,[],"Ana","1",9])",
       "Failed to parse the request body as JSON: trailing characters at line 1 column 45"},
  };
  for (const Case& c : cases) {
    auto input = json::read<SetupInput>(c.body);
    ASSERT_FALSE(input.has_value()) << c.body;
    EXPECT_EQ(input.error().api_message(), c.message) << c.body;
  }
}

TEST(LocationReading, StoredValueWithOutOfRangeDigitsFails) {
  auto value =
      json::parse(R"({"id":"l","name":"n","currency":"MXN","currencyDigits":300,"timezone":"UTC",)"
                  R"("locale":"es","taxInclusive":false,"createdAt":1})");
  ASSERT_TRUE(value.has_value());
  auto location = json::read_json<Location>(*value);
  ASSERT_FALSE(location.has_value());
  EXPECT_EQ(location.error().path.text(), "currencyDigits");
  EXPECT_EQ(location.error().text(), "invalid value: integer `300`, expected u8");
}

}  // namespace
}  // namespace kelpo::core
