#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/setup/rules.hpp"
#include "core/time_zone.hpp"

using kelpo::core::FieldErrors;
using kelpo::core::SetupInput;
using kelpo::core::TaxRateInput;
using kelpo::core::ValidatedSetup;
namespace setup = kelpo::core::setup;

namespace {

SetupInput valid_input() {
  return SetupInput{.restaurant_name = "  La Esquina ",
                    .currency = "MXN",
                    .timezone = "America/Mexico_City",
                    .locale = "es",
                    .tax_inclusive = true,
                    .tax_rates = {{"IVA", 1600, true}, {"Exento", 0, false}},
                    .owner_name = "Ana",
                    .owner_pin = "0123"};
}

FieldErrors errors_of(const SetupInput& input) {
  auto result = setup::validate_setup_input(input);
  return result ? FieldErrors{} : result.error();
}

}  // namespace

TEST(SetupInputRules, NormalisesAValidSetup) {
  SetupInput input = valid_input();
  input.currency = " clp\u00a0";
  input.timezone = "\tUTC ";
  input.locale = " en ";
  input.tax_rates[0].name = "\u3000IVA ";
  auto result = setup::validate_setup_input(input);
  ASSERT_TRUE(result.has_value()) << testing::PrintToString(result.error().size());
  const ValidatedSetup& v = *result;
  EXPECT_EQ(v.restaurant_name, "La Esquina");
  EXPECT_EQ(v.currency, "CLP");
  EXPECT_EQ(v.currency_digits, 0);
  EXPECT_EQ(v.timezone, "UTC");
  EXPECT_EQ(v.locale, "en");
  EXPECT_TRUE(v.tax_inclusive);
  ASSERT_EQ(v.tax_rates.size(), 2u);
  EXPECT_EQ(v.tax_rates[0].name, "IVA");
  EXPECT_EQ(v.tax_rates[0].rate_bp, 1600);
  EXPECT_TRUE(v.tax_rates[0].is_default);
  EXPECT_EQ(v.owner_name, "Ana");
  EXPECT_EQ(v.owner_pin, "0123");
}

TEST(SetupInputRules, SingleMemberFailures) {
  struct Case {
    std::string_view name;
    void (*change)(SetupInput&);
    FieldErrors want;
  };
  const Case cases[] = {
      {"blank name",
       [](SetupInput& s) { s.restaurant_name = " \t "; },
       {{"restaurantName", "required"}}},
      {"long owner",
       [](SetupInput& s) { s.owner_name = std::string(61, 'x'); },
       {{"ownerName", "too_long"}}},
      {"currency lower ok", [](SetupInput& s) { s.currency = " usd "; }, {}},
      {"currency unknown",
       [](SetupInput& s) { s.currency = "JPY"; },
       {{"currency", "unsupported"}}},
      {"utc lower", [](SetupInput& s) { s.timezone = "utc"; }, {{"timezone", "invalid"}}},
      {"no slash", [](SetupInput& s) { s.timezone = "GMT"; }, {{"timezone", "invalid"}}},
      {"empty zone", [](SetupInput& s) { s.timezone = ""; }, {{"timezone", "invalid"}}},
      {"etc zone", [](SetupInput& s) { s.timezone = "Etc/GMT+6"; }, {}},
      {"deep zone", [](SetupInput& s) { s.timezone = "America/Argentina/Buenos_Aires"; }, {}},
      {"accent",
       [](SetupInput& s) { s.timezone = "America/Bogot\u00e1"; },
       {{"timezone", "invalid"}}},
      {"65 bytes",
       [](SetupInput& s) { s.timezone = "America/" + std::string(57, 'a'); },
       {{"timezone", "invalid"}}},
      // Right form, but no such zone: refused (not only a form check).
      {"unknown zone",
       [](SetupInput& s) { s.timezone = "Mars/Olympus_Mons"; },
       {{"timezone", "invalid"}}},
      {"path", [](SetupInput& s) { s.timezone = "/etc/passwd"; }, {{"timezone", "invalid"}}},
      {"dotdot", [](SetupInput& s) { s.timezone = "../zoneinfo/UTC"; }, {{"timezone", "invalid"}}},
      {"locale upper", [](SetupInput& s) { s.locale = "ES"; }, {{"locale", "unsupported"}}},
      {"locale region", [](SetupInput& s) { s.locale = "es-MX"; }, {{"locale", "unsupported"}}},
      {"locale empty", [](SetupInput& s) { s.locale = ""; }, {{"locale", "unsupported"}}},
      {"pin letter", [](SetupInput& s) { s.owner_pin = "12a"; }, {{"ownerPin", "digits_only"}}},
      {"pin blank", [](SetupInput& s) { s.owner_pin = " 1234"; }, {{"ownerPin", "digits_only"}}},
      {"pin short", [](SetupInput& s) { s.owner_pin = "123"; }, {{"ownerPin", "length"}}},
      {"pin empty", [](SetupInput& s) { s.owner_pin = ""; }, {{"ownerPin", "required"}}},
      {"no rates", [](SetupInput& s) { s.tax_rates.clear(); }, {}},
      {"no default",
       [](SetupInput& s) {
         s.tax_rates = {{"IVA", 1600, false}};
       },
       {{"taxRates", "one_default_required"}}},
      {"two defaults",
       [](SetupInput& s) {
         s.tax_rates = {{"A", 1600, true}, {"B", 800, true}, {"C", 0, true}};
       },
       {{"taxRates", "one_default_required"}}},
      {"rate bounds ok",
       [](SetupInput& s) {
         s.tax_rates = {{"A", 0, true}, {"B", 10000, false}};
       },
       {}},
      {"rate bounds",
       [](SetupInput& s) {
         s.tax_rates = {{"A", 10001, true}, {"B", -1, false}};
       },
       {{"taxRates.0.rateBp", "out_of_range"}, {"taxRates.1.rateBp", "out_of_range"}}},
      {"case duplicate",
       [](SetupInput& s) {
         s.tax_rates = {{"IVA", 1600, true}, {" iva ", 800, false}};
       },
       {{"taxRates.1.name", "duplicate"}}},
      {"accent case differs",
       [](SetupInput& s) {
         s.tax_rates = {{"\u00c9", 1600, true}, {"\u00e9", 800, false}};
       },
       {}},
      {"duplicate once",
       [](SetupInput& s) {
         s.tax_rates = {{"A", 1, true}, {"a", 2, false}, {"A", 3, false}};
       },
       {{"taxRates.1.name", "duplicate"}, {"taxRates.2.name", "duplicate"}}},
      {"empty names",
       [](SetupInput& s) {
         s.tax_rates = {{" ", 1, true}, {"", 2, false}};
       },
       {{"taxRates.0.name", "required"},
        {"taxRates.1.name", "required"},
        {"taxRates.1.name", "duplicate"}}},
  };
  for (const Case& c : cases) {
    SetupInput input = valid_input();
    c.change(input);
    EXPECT_EQ(errors_of(input), c.want) << c.name;
  }
}

TEST(SetupInputRules, ReportsEveryFailureInCheckOrder) {
  SetupInput input{.restaurant_name = "",
                   .currency = "xxx",
                   .timezone = "Nowhere",
                   .locale = "fr",
                   .tax_inclusive = false,
                   .tax_rates = {{std::string(41, 'n'), 20000, false}},
                   .owner_name = "",
                   .owner_pin = "1234567"};
  EXPECT_EQ(errors_of(input), (FieldErrors{{"restaurantName", "required"},
                                           {"ownerName", "required"},
                                           {"currency", "unsupported"},
                                           {"timezone", "invalid"},
                                           {"locale", "unsupported"},
                                           {"ownerPin", "length"},
                                           {"taxRates.0.name", "too_long"},
                                           {"taxRates.0.rateBp", "out_of_range"},
                                           {"taxRates", "one_default_required"}}));
}

TEST(TimeZone, KnowsZonesAndLinksOnly) {
  namespace tz = kelpo::core::time_zone;
  EXPECT_TRUE(tz::is_known("America/Mexico_City"));
  EXPECT_TRUE(tz::is_known("UTC"));
  EXPECT_TRUE(tz::is_known("Etc/GMT+6"));
  EXPECT_FALSE(tz::is_known("Mars/Olympus_Mons"));
  EXPECT_FALSE(tz::is_known(""));
  EXPECT_FALSE(tz::is_known("/etc/shadow"));
  EXPECT_FALSE(tz::is_known("../../etc/passwd"));
}
