#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace kelpo::core {

// How a discount's value is read: basis points for Percent (1000 = 10 %), cents for Fixed.
enum class DiscountKind { Percent, Fixed };

constexpr auto describe(json::For<DiscountKind>) {
  return json::enumeration<DiscountKind>("Kind", {"percent", "fixed"});
}

// Body of POST /orders/{id}/discounts: sets a discount on the order (no item id) or on one of
// its items; a value of 0 removes it.
struct DiscountInput {
  std::optional<std::string> item_id;
  DiscountKind kind = DiscountKind::Percent;
  std::int64_t value = 0;
  std::string reason;

  bool operator==(const DiscountInput&) const = default;
};

constexpr auto describe(json::For<DiscountInput>) {
  using json::field;
  return json::record<DiscountInput>(
             "DiscountInput",
             field("itemId", &DiscountInput::item_id).doc("Omit for an order discount."),
             field("kind", &DiscountInput::kind),
             field("value", &DiscountInput::value)
                 .doc("Basis points for `percent` (1000 = 10%), minor units for `fixed`.\n`0` "
                      "removes the discount."),
             field("reason", &DiscountInput::reason).defaulted())
      .doc("Sets (or with `value: 0`, removes) a discount on the order or on one item.");
}

}  // namespace kelpo::core
