#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelpo::core {

// How a discount's value is read: basis points for Percent (1000 = 10 %), cents for Fixed.
enum class DiscountKind { Percent, Fixed };

// Body of POST /orders/{id}/discounts: sets a discount on the order (no item id) or on one of
// its items; a value of 0 removes it.
struct DiscountInput {
  std::optional<std::string> item_id;
  DiscountKind kind = DiscountKind::Percent;
  std::int64_t value = 0;
  std::string reason;
};

}  // namespace kelpo::core
