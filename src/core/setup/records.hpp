#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace kelpo::core {

// One tax rate of the first-run setup; all three members must be given.
struct TaxRateInput {
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;

  bool operator==(const TaxRateInput&) const = default;
};

constexpr auto describe(json::For<TaxRateInput>) {
  using json::field;
  return json::record<TaxRateInput>(
      "TaxRateInput",  //
      field("name", &TaxRateInput::name),
      field("rateBp", &TaxRateInput::rate_bp).doc("Basis points: 1600 = 16%."),
      field("isDefault", &TaxRateInput::is_default)
          .doc("Applied to new products unless they pick another rate. Exactly one rate is the "
               "default."));
}

// Body of the one-time setup: the restaurant, its first tax rates and the owner.
struct SetupInput {
  std::string restaurant_name;
  std::string currency;
  std::string timezone;
  std::string locale;
  bool tax_inclusive = false;
  std::vector<TaxRateInput> tax_rates;
  std::string owner_name;
  std::string owner_pin;

  bool operator==(const SetupInput&) const = default;
};

constexpr auto describe(json::For<SetupInput>) {
  using json::field;
  return json::record<SetupInput>(
      "SetupInput",  //
      field("restaurantName", &SetupInput::restaurant_name),
      field("currency", &SetupInput::currency).doc("ISO 4217 code, one of `currency::SUPPORTED`."),
      field("timezone", &SetupInput::timezone).doc("IANA time zone, e.g. `America/Mexico_City`."),
      field("locale", &SetupInput::locale).doc("`en` or `es`."),
      field("taxInclusive", &SetupInput::tax_inclusive)
          .doc("Menu prices already include tax (common in Mexico) vs. tax added at checkout."),
      field("taxRates", &SetupInput::tax_rates),  //
      field("ownerName", &SetupInput::owner_name),
      field("ownerPin", &SetupInput::owner_pin).doc("4-6 digits."));
}

}  // namespace kelpo::core
