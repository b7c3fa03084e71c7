#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/orders/cart.hpp"
#include "core/recipe/for_size.hpp"

// The price of one cart line from its product, recipe choices and tax rate, and the totals of a
// quote. Run after the line's choices passed recipe::check_selection.
namespace kelpo::core {

// The tax rate a product is sold at.
struct LineTaxRate {
  std::string id;
  std::int64_t rate_bp = 0;
};

struct CartLinePrice {
  std::int64_t unit_cents = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;

  bool operator==(const CartLinePrice&) const = default;
};

// The amounts of a priced line as the quote totals see them.
struct LineAmounts {
  std::optional<std::string> tax_rate_id;  // none: the line is untaxed
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
};

struct QuoteTotals {
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  std::map<std::string, std::int64_t> tax_by_rate;  // tax rate id -> tax, ordered by id

  bool operator==(const QuoteTotals&) const = default;
};

namespace recipe {

// The price of the line's Extras: each extra change on a base line that allows it pays the
// line's extra price once, whatever the line quantity.
std::int64_t extra_price_cents(const RecipeForSize& recipe,
                               std::span<const IngredientChange> changes);

// Price of each pick, keyed by option line id. Within a group the dearest picks come first
// (equal deltas by line id) and the first free_count of them do not pay a delta of 0 or more;
// a negative delta always applies. Extras add the option's extra price.
std::map<std::string, std::int64_t> price_choice_groups(const RecipeForSize& recipe,
                                                        std::span<const OptionPick> picks);

// The options price of a line: the sum of its priced picks.
std::int64_t options_price_cents(const std::map<std::string, std::int64_t>& priced_picks);

}  // namespace recipe

namespace money {

// unit = base + options + extras (never below 0); subtotal = unit x quantity; tax computed once
// on the subtotal at the line's rate (0 when the product is untaxed).
CartLinePrice price_cart_line(const std::optional<LineTaxRate>& rate, std::int64_t base_cents,
                              std::int64_t options_cents, std::int64_t extras_cents,
                              std::int64_t quantity, bool tax_inclusive);

// Subtotal and tax summed over the lines; total adds the tax only when prices exclude it.
QuoteTotals quote_totals(std::span<const LineAmounts> lines, bool tax_inclusive);

}  // namespace money
}  // namespace kelpo::core
