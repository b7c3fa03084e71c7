#include "core/recipe/costing.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "core/money.hpp"

namespace kelpo::core::recipe {
namespace {

using money::int128;

constexpr std::int64_t kNanocentsPerCent = 1'000'000'000;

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
      if (change->change == Change::Extra && line.extra_allowed) qty += line.extra_qty_milli;
      if (change->change == Change::Remove && line.removable) qty = 0;
    }
    usage[line.ingredient_id] += qty;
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
    if (pick.extra && option->extra_allowed) qty += option->extra_qty_milli;
    usage[*option->ingredient_id] += qty;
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

std::int64_t default_cost_for_size(const RecipeForSize& recipe,
                                   std::span<const IngredientCost> ingredients) {
  const auto costs = cost_table(ingredients);
  const std::vector<OptionPick> picks = group_choice_costs(recipe, ingredients);
  int128 sum = 0;
  for (const StockUse& use : stock_usage(recipe, {}, picks)) {
    sum += int128{use.qty_milli} * cost_of(costs, use.ingredient_id);
  }
  return money::div_round(sum, kNanocentsPerCent);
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
        money::ratio_bp(cost, net),
        money::div_round(int128{net} - cost, 1),
    });
  }
  return costings;
}

}  // namespace kelpo::core::recipe
