#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders/discount_records.hpp"

namespace kelpo::core {

// A discount as staff defined it. Its amount is worked out again each time the order changes,
// so a 10 % order discount stays 10 % when items are added.
struct Discount {
  DiscountKind kind = DiscountKind::Percent;
  std::int64_t value = 0;
  std::string reason;

  bool operator==(const Discount&) const = default;
};

namespace discount {

// "percent" or "fixed".
std::string_view kind_text(DiscountKind kind);

// Exactly "percent" or "fixed"; any other text is none.
std::optional<DiscountKind> parse_kind(std::string_view text);

// The discount kept in the nullable columns discount_kind, discount_value, discount_reason: none
// when the kind or the value is NULL or the kind is not a known text; a NULL reason is "".
std::optional<Discount> from_columns(const std::optional<std::string>& kind,
                                     std::optional<std::int64_t> value,
                                     const std::optional<std::string>& reason);

// The discount in cents on a base, between 0 and the base (0 when the base is 0 or negative).
// A percentage rounds half away from zero: 15 % of 333 is 50.
std::int64_t amount(const Discount& discount, std::int64_t base);

// Splits `amount` over the lines by largest remainder, in proportion to each line's value
// (values below 0 count as 0). The split never exceeds the lines' total worth, no share is
// negative or above its line's value, and equal remainders favour the earlier line.
std::vector<std::int64_t> allocate(std::int64_t amount, std::span<const std::int64_t> values);

}  // namespace discount
}  // namespace kelpo::core
