#pragma once

#include <cstdint>
#include <string>

#include "core/json/record.hpp"

namespace kelpo::core {

// The restaurant this hub serves (one per hub), as the API shows it and the
// "location.created" event carries it.
struct Location {
  std::string id;
  std::string name;
  std::string currency;
  std::uint8_t currency_digits = 0;
  std::string timezone;
  std::string locale;
  bool tax_inclusive = false;
  std::int64_t created_at = 0;

  bool operator==(const Location&) const = default;
};

constexpr auto describe(json::For<Location>) {
  using json::field;
  return json::record<Location>("Location",  //
                                field("id", &Location::id), field("name", &Location::name),
                                field("currency", &Location::currency),
                                field("currencyDigits", &Location::currency_digits),
                                field("timezone", &Location::timezone),
                                field("locale", &Location::locale),
                                field("taxInclusive", &Location::tax_inclusive),
                                field("createdAt", &Location::created_at))
      .doc("The configured restaurant (one per hub).");
}

}  // namespace kelpo::core
