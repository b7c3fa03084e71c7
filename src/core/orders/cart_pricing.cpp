#include "core/orders/cart_pricing.hpp"

#include <algorithm>
#include <vector>

#include "core/money.hpp"

namespace kelpo::core {
namespace {

using money::int128;

// Narrows a sum formed in 128 bits; a sum beyond 64 bits is the money range fault.
std::int64_t narrow(int128 value) { return money::div_round(value, 1); }

}  // namespace

namespace recipe {

std::int64_t extra_price_cents(const RecipeForSize& recipe,
                               std::span<const IngredientChange> changes) {
  int128 total = 0;
  for (const IngredientChange& change : changes) {
    if (change.change != Change::Extra) continue;
    const auto line =
        std::find_if(recipe.lines.begin(), recipe.lines.end(),
                     [&](const SizeLine& l) { return l.ingredient_id == change.ingredient_id; });
    if (line != recipe.lines.end() && line->extra_allowed) total += line->extra_price_cents;
  }
  return narrow(total);
}

std::map<std::string, std::int64_t> price_choice_groups(const RecipeForSize& recipe,
                                                        std::span<const OptionPick> picks) {
  std::map<std::string, std::int64_t> prices;
  for (const SizeGroup& group : recipe.groups) {
    struct Picked {
      const OptionPick* pick;
      const SizeOption* option;
    };
    std::vector<Picked> in_group;
    for (const OptionPick& pick : picks) {
      const auto option =
          std::find_if(group.options.begin(), group.options.end(),
                       [&](const SizeOption& o) { return o.line_id == pick.line_id; });
      if (option != group.options.end()) in_group.push_back(Picked{&pick, &*option});
    }
    std::stable_sort(in_group.begin(), in_group.end(), [](const Picked& a, const Picked& b) {
      if (a.option->price_delta_cents != b.option->price_delta_cents) {
        return a.option->price_delta_cents > b.option->price_delta_cents;
      }
      return a.option->line_id < b.option->line_id;
    });

    const std::uint64_t free =
        group.free_count > 0 ? static_cast<std::uint64_t>(group.free_count) : 0;
    for (std::size_t i = 0; i < in_group.size(); ++i) {
      const SizeOption& option = *in_group[i].option;
      int128 price = 0;
      if (in_group[i].pick->extra && option.extra_allowed) price += option.extra_price_cents;
      const bool waived = i < free && option.price_delta_cents >= 0;
      if (!waived) price += option.price_delta_cents;
      prices[option.line_id] = narrow(price);
    }
  }
  return prices;
}

std::int64_t options_price_cents(const std::map<std::string, std::int64_t>& priced_picks) {
  int128 total = 0;
  for (const auto& [line_id, price] : priced_picks) total += price;
  return narrow(total);
}

}  // namespace recipe

namespace money {

CartLinePrice price_cart_line(const std::optional<LineTaxRate>& rate, std::int64_t base_cents,
                              std::int64_t options_cents, std::int64_t extras_cents,
                              std::int64_t quantity, bool tax_inclusive) {
  const int128 sum = int128{base_cents} + options_cents + extras_cents;
  const std::int64_t unit = sum < 0 ? 0 : narrow(sum);
  const std::int64_t subtotal = narrow(int128{unit} * quantity);
  const std::int64_t tax = rate ? tax_of(subtotal, rate->rate_bp, tax_inclusive) : 0;
  return CartLinePrice{unit, subtotal, tax};
}

QuoteTotals quote_totals(std::span<const LineAmounts> lines, bool tax_inclusive) {
  int128 subtotal = 0;
  int128 tax = 0;
  std::map<std::string, int128> by_rate;
  for (const LineAmounts& line : lines) {
    subtotal += line.subtotal_cents;
    tax += line.tax_cents;
    if (line.tax_rate_id) by_rate[*line.tax_rate_id] += line.tax_cents;
  }
  QuoteTotals totals;
  totals.subtotal_cents = narrow(subtotal);
  totals.tax_cents = narrow(tax);
  totals.total_cents = tax_inclusive ? totals.subtotal_cents : narrow(subtotal + tax);
  for (const auto& [id, amount] : by_rate) totals.tax_by_rate.emplace(id, narrow(amount));
  return totals;
}

}  // namespace money
}  // namespace kelpo::core
