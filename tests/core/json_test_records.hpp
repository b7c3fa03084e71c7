#pragma once

// The records the JSON tests read and write: the hub's own request records, plus a few probes
// for record features no production record uses yet (an all-defaulted record, the rarer member
// kinds, a documented enumeration).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/json/json.hpp"
#include "core/orders/order_enums.hpp"
#include "core/orders/records.hpp"
#include "core/staff/records.hpp"
#include "core/staff/role.hpp"

namespace kelpo::core::json::testing {

using core::CartLine;
using core::Change;
using core::Customer;
using core::IngredientChange;
using core::OptionPick;
using core::OrderInput;
using core::OrderLineInput;
using core::OrderStatus;
using core::OrderType;
using core::QuoteInput;
using core::Role;
using core::StaffPatch;
using core::StockPolicy;

// Probe: an enumeration that carries a description into its schema.
enum class ProbeRounding { down, nearest, up };
constexpr auto describe(For<ProbeRounding>) {
  return enumeration<ProbeRounding>("ProbeRounding", {"down", "nearest", "up"})
      .doc("How a probe amount is rounded.");
}

// Probe: a stored-settings-like record in which every member has a default.
struct ProbeSettings {
  bool auto86 = true;
  StockPolicy stock_policy = StockPolicy::Warn;
  std::optional<StockPolicy> override_policy;
  std::int64_t keep = 7;
  bool operator==(const ProbeSettings&) const = default;
};
constexpr auto describe(For<ProbeSettings>) {
  return record<ProbeSettings>("ProbeSettings", field("auto86", &ProbeSettings::auto86),
                               field("stockPolicy", &ProbeSettings::stock_policy),
                               field("overridePolicy", &ProbeSettings::override_policy),
                               field("keep", &ProbeSettings::keep))
      .defaulted();
}

// Probe: members of the less common kinds: stock quantities published as `i64`, a small
// unsigned number, a free-form value, a nullable list, a nullable record.
struct ProbeOddments {
  std::int64_t on_hand_milli = 0;
  std::optional<std::int64_t> low_milli;
  std::uint8_t digits = 0;
  Json details;
  std::optional<std::vector<std::string>> tags;
  std::optional<IngredientChange> last_change;
  bool operator==(const ProbeOddments&) const = default;
};
constexpr auto describe(For<ProbeOddments>) {
  return record<ProbeOddments>(
      "ProbeOddments",
      field("onHandMilli", &ProbeOddments::on_hand_milli).i64_ref().doc("On hand."),
      field("lowMilli", &ProbeOddments::low_milli).i64_ref(),
      field("digits", &ProbeOddments::digits), field("details", &ProbeOddments::details),
      field("tags", &ProbeOddments::tags).doc("Labels."),
      field("lastChange", &ProbeOddments::last_change).doc("The latest change."));
}

// Probe: an enumeration published as a plain string beside one published by reference.
struct ProbeReasons {
  ProbeRounding listed = ProbeRounding::down;
  std::optional<ProbeRounding> maybe;
  ProbeRounding referred = ProbeRounding::up;
  bool operator==(const ProbeReasons&) const = default;
};
constexpr auto describe(For<ProbeReasons>) {
  return record<ProbeReasons>(
      "ProbeReasons",
      field("listed", &ProbeReasons::listed).plain_string_in_schema().doc("`down` or `up`."),
      field("maybe", &ProbeReasons::maybe).plain_string_in_schema(),
      field("referred", &ProbeReasons::referred));
}

}  // namespace kelpo::core::json::testing
