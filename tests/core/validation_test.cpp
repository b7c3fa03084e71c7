#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/validation.hpp"

using kelpo::core::FieldError;
using kelpo::core::FieldErrors;
namespace validate = kelpo::core::validate;

TEST(RequiredText, TrimsAndChecksTheLimitInCharacters) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string want;
    std::optional<std::string> code;
  };
  const std::string forty_euros = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "€";
    return s;
  }();
  for (const Case& c : {
           Case{"  Tacos  ", 80, "Tacos", std::nullopt},
           {" \t\u00a0 ", 80, "", "required"},
           {"", 80, "", "required"},
           {"\u3000Caf\u00e9 Sol\u3000", 80, "Caf\u00e9 Sol", std::nullopt},
           {"abcde", 5, "abcde", std::nullopt},
           {"abcdef", 5, "abcdef", "too_long"},
           {forty_euros, 40, forty_euros, std::nullopt},
           {forty_euros + "é", 40, forty_euros + "é", "too_long"},
       }) {
    FieldErrors errors;
    EXPECT_EQ(validate::required_text(errors, "name", c.in, c.limit), c.want);
    if (c.code) {
      EXPECT_EQ(errors, (FieldErrors{{"name", *c.code}})) << c.in;
    } else {
      EXPECT_TRUE(errors.empty()) << c.in;
    }
  }
}

TEST(OptionalText, BlankIsAbsentAndLongIsFlagged) {
  FieldErrors errors;
  EXPECT_EQ(validate::optional_text(errors, "notes", std::nullopt, 3), std::nullopt);
  EXPECT_EQ(validate::optional_text(errors, "notes", std::string(" \u3000"), 3), std::nullopt);
  EXPECT_EQ(validate::optional_text(errors, "notes", std::string(" abc "), 3), "abc");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(validate::optional_text_max(errors, "notes", std::string("abcd"), 3), "abcd");
  EXPECT_EQ(errors, (FieldErrors{{"notes", "too_long"}}));
}

TEST(FieldErrorList, KeepsPushOrderAndRepeats) {
  FieldErrors errors;
  validate::push_error(errors, "taxRates.0.name", validate::code::required);
  validate::push_error_at(errors, validate::path("taxRates", 0, "name"), "duplicate");
  validate::check_range(errors, validate::path("taxRates", 12, "rateBp"), 10001, 0, 10000);
  EXPECT_TRUE(validate::check_range(errors, "x", 0, 0, 10000));
  EXPECT_FALSE(validate::check_range(errors, "covers", -1, 1, 99));
  EXPECT_EQ(errors, (FieldErrors{{"taxRates.0.name", "required"},
                                 {"taxRates.0.name", "duplicate"},
                                 {"taxRates.12.rateBp", "out_of_range"},
                                 {"covers", "out_of_range"}}));
}

TEST(FieldPath, JoinsNamesAndIndexes) {
  EXPECT_EQ(validate::path("pricesCents", 2), "pricesCents.2");
  EXPECT_EQ(validate::path("lines", 3, "qtyMilli"), "lines.3.qtyMilli");
  EXPECT_EQ(validate::path(validate::path("groups", 0, "options"), 2, "label"),
            "groups.0.options.2.label");
  EXPECT_EQ(validate::path("customer", "address"), "customer.address");
}

TEST(Finish, GivesTheValueOnlyWhenNothingFailed) {
  auto ok = validate::finish(FieldErrors{}, std::string("value"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "value");

  auto bad = validate::finish(FieldErrors{{"ownerPin", "length"}}, std::string("value"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), (FieldErrors{{"ownerPin", "length"}}));
}

TEST(Message, WritesTheFailuresInOrder) {
  EXPECT_EQ(validate::message({{"ownerPin", "length"}}), "invalid input (ownerPin: length)");
  EXPECT_EQ(
      validate::message({{"restaurantName", "required"}, {"taxRates.1.rateBp", "out_of_range"}}),
      "invalid input (restaurantName: required, taxRates.1.rateBp: out_of_range)");
}
