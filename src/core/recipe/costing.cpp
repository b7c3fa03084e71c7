#include "core/recipe/costing.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "core/money.hpp"

namespace kelpo::core::recipe {
namespace {

using money::int128;

constexpr std::int64_t kNanocentsPerCent = 1'000'000'000;
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr int128 kMax128 = ~(int128{1} << 127);

// Stored quantities are positive but not bounded: a sum that would leave 64 bits stays at the
// largest value instead of wrapping.
std::int64_t add_capped(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? kMax64 : std::numeric_limits<std::int64_t>::min();
  return sum;
}

std::int64_t clamp64(int128 value) {
  if (value > kMax64) return kMax64;
  if (value < std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// A non-negative quotient rounded half up, kept at the largest 64-bit value.
std::int64_t round_capped(int128 numerator, int128 divisor) {
  if (numerator <= 0) return 0;
  const int128 quotient = numerator / divisor + (numerator % divisor * 2 >= divisor ? 1 : 0);
  return quotient > kMax64 ? kMax64 : static_cast<std::int64_t>(quotient);
}

// Unit costs by ingredient id; the first entry of an id wins, a missing cost counts 0.
std::map<std::string_view, std::int64_t> cost_table(std::span<const IngredientCost> ingredients) {
  std::map<std::string_view, std::int64_t> costs;
  for (const IngredientCost& ingredient : ingredients) {
    costs.emplace(ingredient.ingredient_id, ingredient.cost_microcents.value_or(0));
  }
  return costs;
}

std::int64_t cost_of(const std::map<std::string_view, std::int64_t>& costs, std::string_view id) {
  const auto found = costs.find(id);
  return found == costs.end() ? 0 : found->second;
}

}  // namespace

std::vector<StockUse> stock_usage(const RecipeForSize& recipe,
                                  std::span<const IngredientChange> changes,
                                  std::span<const OptionPick> picks) {
  std::map<std::string, std::int64_t> usage;
  for (const SizeLine& line : recipe.lines) {
    if (line.qty_milli == 0) continue;
    std::int64_t qty = line.qty_milli;
    const auto change = std::find_if(
        changes.begin(), changes.end(),
        [&](const IngredientChange& c) { return c.ingredient_id == line.ingredient_id; });
    if (change != changes.end()) {
      if (change->change == Change::Extra && line.extra_allowed) {
        qty = add_capped(qty, line.extra_qty_milli);
      }
      if (change->change == Change::Remove && line.removable) qty = 0;
    }
    std::int64_t& total = usage[line.ingredient_id];
    total = add_capped(total, qty);
  }

  std::set<std::string_view> seen;
  for (const OptionPick& pick : picks) {
    if (!seen.insert(pick.line_id).second) continue;
    const SizeOption* option = nullptr;
    for (const SizeGroup& group : recipe.groups) {
      for (const SizeOption& candidate : group.options) {
        if (candidate.line_id == pick.line_id) {
          option = &candidate;
          break;
        }
      }
      if (option != nullptr) break;
    }
    if (option == nullptr || !option->ingredient_id || option->qty_milli == 0) continue;
    std::int64_t qty = option->qty_milli;
    if (pick.extra && option->extra_allowed) qty = add_capped(qty, option->extra_qty_milli);
    std::int64_t& total = usage[*option->ingredient_id];
    total = add_capped(total, qty);
  }

  std::vector<StockUse> listed;
  listed.reserve(usage.size());
  for (auto& [id, qty] : usage) listed.push_back(StockUse{id, qty});
  return listed;
}

std::vector<OptionPick> group_choice_costs(const RecipeForSize& recipe,
                                           std::span<const IngredientCost> ingredients) {
  const auto costs = cost_table(ingredients);
  std::vector<OptionPick> picks;
  for (const SizeGroup& group : recipe.groups) {
    std::int64_t defaults = 0;
    for (const SizeOption& option : group.options) {
      if (!option.is_default) continue;
      picks.push_back(OptionPick{option.line_id, false});
      ++defaults;
    }
    const std::int64_t minimum = std::max<std::int64_t>(group.min_select, 0);
    const std::int64_t missing = minimum - defaults;  // both between 0 and 2^63: no overflow
    if (missing <= 0) continue;

    struct Candidate {
      int128 cost;
      const SizeOption* option;
    };
    std::vector<Candidate> others;
    for (const SizeOption& option : group.options) {
      if (option.is_default) continue;
      const int128 unit_cost = option.ingredient_id ? cost_of(costs, *option.ingredient_id) : 0;
      others.push_back(Candidate{int128{option.qty_milli} * unit_cost, &option});
    }
    std::stable_sort(others.begin(), others.end(), [](const Candidate& a, const Candidate& b) {
      if (a.cost != b.cost) return a.cost < b.cost;
      return a.option->line_id < b.option->line_id;
    });
    const std::size_t take = std::min<std::uint64_t>(others.size(), missing);
    for (std::size_t i = 0; i < take; ++i) {
      picks.push_back(OptionPick{others[i].option->line_id, false});
    }
  }
  return picks;
}

std::int64_t line_cost_cents(std::int64_t qty_milli, std::int64_t cost_microcents) {
  if (qty_milli <= 0 || cost_microcents <= 0) return 0;
  return round_capped(int128{qty_milli} * cost_microcents, kNanocentsPerCent);
}

int128 sum_line_costs(std::span<const StockUse> usage,
                      std::span<const IngredientCost> ingredients) {
  const auto costs = cost_table(ingredients);
  int128 sum = 0;
  for (const StockUse& use : usage) {
    const std::int64_t cost = cost_of(costs, use.ingredient_id);
    if (use.qty_milli <= 0 || cost <= 0) continue;
    // Each product is below 2^126, so only the running sum can pass the 128-bit range.
    const int128 product = int128{use.qty_milli} * cost;
    sum = sum > kMax128 - product ? kMax128 : sum + product;
  }
  return sum;
}

std::int64_t default_cost_for_size(const RecipeForSize& recipe,
                                   std::span<const IngredientCost> ingredients) {
  const std::vector<OptionPick> picks = group_choice_costs(recipe, ingredients);
  return round_capped(sum_line_costs(stock_usage(recipe, {}, picks), ingredients),
                      kNanocentsPerCent);
}

std::int64_t default_cost_for_size(const LoadedRecipe& recipe, std::string_view size_id) {
  return default_cost_for_size(for_size(recipe, size_id), ingredient_costs(recipe));
}

namespace {

// A label-only option names no ingredient, so no unit: it counts in pieces.
BaseUnit unit_of(const std::optional<std::string>& text) {
  return text ? read_stored<BaseUnit>(*text) : BaseUnit::Pc;
}

// Quantity and line cost of one line in every size of the recipe, in size order.
void per_size(const LoadedRecipe& recipe, const LoadedLine& line, std::vector<std::int64_t>& qtys,
              std::vector<std::int64_t>& costs) {
  for (const LoadedSize& size : recipe.sizes) {
    const std::int64_t qty = line_qty(recipe, line.id, size.id);
    qtys.push_back(qty);
    costs.push_back(line_cost_cents(qty, line.cost_microcents.value_or(0)));
  }
}

}  // namespace

Recipe recipe_view(const LoadedRecipe& recipe, std::vector<RecipeProduct> products) {
  Recipe view{recipe.id, recipe.name, recipe.prep_notes, {}, {}, {}, std::move(products)};
  for (const LoadedSize& size : recipe.sizes) {
    view.sizes.push_back(
        RecipeSizeView{size.id, size.name, default_cost_for_size(recipe, size.id)});
  }
  for (const LoadedLine& line : recipe.lines) {
    if (line.group_id) continue;
    RecipeLineView out{line.id,
                       line.ingredient_id.value_or(std::string()),
                       line.ingredient_name.value_or(std::string()),
                       unit_of(line.base_unit),
                       {},
                       line.removable,
                       line.extra_allowed,
                       line.extra_qty_milli,
                       line.extra_price_cents,
                       {}};
    per_size(recipe, line, out.qtys, out.costs_cents);
    view.lines.push_back(std::move(out));
  }
  for (const LoadedGroup& group : recipe.groups) {
    RecipeGroupView out{group.id,         group.name,       group.min_select,
                        group.max_select, group.free_count, {}};
    for (const LoadedLine& line : recipe.lines) {
      if (line.group_id != group.id) continue;
      RecipeOptionView option{
          line.id,
          line.ingredient_id,
          line_label(line),
          line.label,
          line.ingredient_id ? std::optional<BaseUnit>(unit_of(line.base_unit)) : std::nullopt,
          {},
          line.is_default,
          line.price_delta_cents,
          line.extra_allowed,
          line.extra_qty_milli,
          line.extra_price_cents,
          {}};
      per_size(recipe, line, option.qtys, option.costs_cents);
      out.options.push_back(std::move(option));
    }
    view.groups.push_back(std::move(out));
  }
  return view;
}

std::vector<SizeCosting> size_costings(std::span<const PricedSize> sizes,
                                       std::span<const IngredientCost> ingredients,
                                       std::optional<std::int64_t> rate_bp, bool tax_inclusive) {
  std::vector<SizeCosting> costings;
  costings.reserve(sizes.size());
  for (const PricedSize& size : sizes) {
    const std::int64_t cost = default_cost_for_size(size.recipe, ingredients);
    const std::int64_t net =
        money::net_of_tax(size.price_cents, rate_bp.value_or(0), tax_inclusive);
    costings.push_back(SizeCosting{
        size.size_id,
        size.name,
        size.price_cents,
        cost,
        net,
        net > 0 ? std::optional<std::int64_t>(round_capped(int128{cost} * 10'000, net))
                : std::nullopt,
        clamp64(int128{net} - cost),
    });
  }
  return costings;
}

}  // namespace kelpo::core::recipe
