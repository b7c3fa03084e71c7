#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/orders/discount.hpp"

// Turns an order's live lines and discounts into each line's discount and tax. The orders store
// writes the results to order_item and sums them into the order's totals.
namespace kelpo::core {

// One live line of an order, in the order's stable line order (sort, then insertion), which is
// also the tie-break of the order discount's split.
struct PricingLine {
  bool taxed = false;  // the line has a tax rate
  std::int64_t tax_rate_bp = 0;
  std::optional<Discount> discount;  // the line's own discount
  std::int64_t subtotal_cents = 0;
};

struct LinePricing {
  std::int64_t discount_cents = 0;  // own discount plus share of the order discount
  std::int64_t tax_cents = 0;       // tax of what remains after both

  bool operator==(const LinePricing&) const = default;
};

namespace money {

// Each line's own discount on its subtotal (0 without one).
std::vector<std::int64_t> item_discounts(std::span<const PricingLine> lines);

// Per line: discount = own + share; tax = tax of (after - share) at the line's rate when the line
// is taxed, 0 otherwise. All four lists have one entry per line.
std::vector<LinePricing> finish_lines(std::span<const PricingLine> lines,
                                      std::span<const std::int64_t> own,
                                      std::span<const std::int64_t> after,
                                      std::span<const std::int64_t> shares, bool tax_inclusive);

// Item discounts first, then the order discount on what the lines are worth after them, split
// by largest remainder; tax is taken per line on its value after both discounts.
std::vector<LinePricing> price_order_lines(std::span<const PricingLine> lines,
                                           const std::optional<Discount>& order_discount,
                                           bool tax_inclusive);

}  // namespace money
}  // namespace kelpo::core
