#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/setup/records.hpp"
#include "core/validation.hpp"

namespace kelpo::core {

// A tax rate of a checked setup: name trimmed, rate and flag as given.
struct ValidatedTaxRate {
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;

  bool operator==(const ValidatedTaxRate&) const = default;
};

// A checked first-run setup, ready to be stored.
struct ValidatedSetup {
  std::string restaurant_name;  // trimmed
  std::string currency;         // trimmed, upper-cased, supported
  std::uint8_t currency_digits = 2;
  std::string timezone;  // trimmed, "UTC" or a zone the time-zone database knows
  std::string locale;    // "en" or "es"
  bool tax_inclusive = false;
  std::vector<ValidatedTaxRate> tax_rates;  // input order
  std::string owner_name;                   // trimmed
  std::string owner_pin;                    // exactly as received

  bool operator==(const ValidatedSetup&) const = default;
};

namespace setup {

inline constexpr std::size_t kRestaurantNameLimit = 80;
inline constexpr std::size_t kOwnerNameLimit = 60;
inline constexpr std::size_t kTaxRateNameLimit = 40;
inline constexpr std::size_t kTimezoneMaxBytes = 64;
inline constexpr std::int64_t kMaxRateBp = 10000;

// "UTC", or a name of zone form (at most 64 bytes, a "/", only ASCII letters, digits and
// "+-/_") that the time-zone database knows. `timezone` is already trimmed.
bool is_valid_timezone(std::string_view timezone);

// Checks a setup body, collecting every failure in order: restaurantName, ownerName,
// currency, timezone, locale, ownerPin, then each tax rate (name, duplicate name, rateBp),
// then the single-default rule on taxRates.
Validated<ValidatedSetup> validate_setup_input(SetupInput input);

}  // namespace setup
}  // namespace kelpo::core
