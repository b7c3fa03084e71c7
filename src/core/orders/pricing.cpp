#include "core/orders/pricing.hpp"

#include <cassert>
#include <limits>

#include "core/fault.hpp"
#include "core/money.hpp"

namespace kelpo::core::money {

std::vector<std::int64_t> item_discounts(std::span<const PricingLine> lines) {
  std::vector<std::int64_t> own;
  own.reserve(lines.size());
  for (const PricingLine& line : lines) {
    own.push_back(line.discount ? discount::amount(*line.discount, line.subtotal_cents) : 0);
  }
  return own;
}

std::vector<LinePricing> finish_lines(std::span<const PricingLine> lines,
                                      std::span<const std::int64_t> own,
                                      std::span<const std::int64_t> after,
                                      std::span<const std::int64_t> shares, bool tax_inclusive) {
  assert(own.size() == lines.size() && after.size() == lines.size() &&
         shares.size() == lines.size());
  std::vector<LinePricing> priced;
  priced.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // own <= subtotal and share <= after, so neither sum nor difference can overflow.
    const std::int64_t remaining = after[i] - shares[i];
    priced.push_back(LinePricing{
        own[i] + shares[i],
        lines[i].taxed ? tax_of(remaining, lines[i].tax_rate_bp, tax_inclusive) : 0,
    });
  }
  return priced;
}

std::vector<LinePricing> price_order_lines(std::span<const PricingLine> lines,
                                           const std::optional<Discount>& order_discount,
                                           bool tax_inclusive) {
  const std::vector<std::int64_t> own = item_discounts(lines);
  std::vector<std::int64_t> after;
  after.reserve(lines.size());
  int128 worth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    after.push_back(lines[i].subtotal_cents - own[i]);
    worth += after.back();
  }

  std::int64_t order_amount = 0;
  if (order_discount) {
    if (worth < std::numeric_limits<std::int64_t>::min() ||
        worth > std::numeric_limits<std::int64_t>::max()) {
      fault("money amount out of range");
    }
    order_amount = discount::amount(*order_discount, static_cast<std::int64_t>(worth));
  }
  const std::vector<std::int64_t> shares = discount::allocate(order_amount, after);
  return finish_lines(lines, own, after, shares, tax_inclusive);
}

}  // namespace kelpo::core::money
