#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Request records of the first-run setup, with the members of their JSON bodies in order.
namespace kelpo::core {

// One tax rate to create at setup (JSON `name`, `rateBp`, `isDefault`; all required).
struct TaxRateInput {
  std::string name;
  std::int64_t rate_bp = 0;
  bool is_default = false;

  bool operator==(const TaxRateInput&) const = default;
};

// Body of POST /setup (JSON `restaurantName`, `currency`, `timezone`, `locale`,
// `taxInclusive`, `taxRates`, `ownerName`, `ownerPin`; all required).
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

}  // namespace kelpo::core
