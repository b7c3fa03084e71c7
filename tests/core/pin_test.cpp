#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/staff/pin.hpp"

using kelpo::core::FieldErrors;
namespace pin = kelpo::core::pin;

TEST(CheckPin, OneErrorAtMostAndDigitsOnlyBeforeLength) {
  struct Case {
    std::string_view pin;
    std::optional<std::string_view> code;
  };
  for (const Case& c : {
           Case{"", "required"},
           {"1234", std::nullopt},
           {"01234", std::nullopt},
           {"000000", std::nullopt},
           {"123", "length"},
           {"1234567", "length"},
           {"12a4", "digits_only"},
           {"12a", "digits_only"},       // short too, but the character rule wins
           {"a1234567", "digits_only"},  // long too
           {" 1234", "digits_only"},
           {"1234 ", "digits_only"},
           {"12 34", "digits_only"},
           {"-1234", "digits_only"},
           {"+1234", "digits_only"},
           {"\u0661\u0662\u0663\u0664", "digits_only"},  // Arabic-Indic digits
           {"\uff11\uff12\uff13\uff14", "digits_only"},  // full-width digits
       }) {
    FieldErrors errors;
    pin::check_pin(errors, "ownerPin", c.pin);
    if (c.code) {
      EXPECT_EQ(errors, (FieldErrors{{"ownerPin", std::string(*c.code)}})) << c.pin;
    } else {
      EXPECT_TRUE(errors.empty()) << c.pin;
    }
  }
}
