#include "store/orders/cart.hpp"

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "core/kitchen/routing.hpp"
#include "core/orders/cart_pricing.hpp"
#include "core/recipe/selection.hpp"
#include "core/text.hpp"
#include "store/kitchen/stations.hpp"
#include "store/menu/menu.hpp"
#include "store/menu/recipe.hpp"
#include "store/orders/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store {
namespace {

constexpr std::size_t kLineNotesLimit = 200;
constexpr std::uint64_t kMaxQuantity = 999;

// What pricing reads of one live product, with its category's work area.
struct ProductForCart {
  std::string id;
  std::string name;
  std::int64_t price_cents = 0;
  std::optional<std::string> tax_rate_id;
  bool available = false;
  std::optional<std::string> station_id;
  std::optional<std::string> category_station_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("name", r.name);
    visit("price_cents", r.price_cents);
    visit("tax_rate_id", r.tax_rate_id);
    visit("available", r.available);
    visit("station_id", r.station_id);
    visit("category_station_id", r.category_station_id);
  }
};

constexpr std::string_view kProductForCart =
    "SELECT p.id, p.name, p.price_cents, p.tax_rate_id, p.available, p.station_id,\n"
    "       c.station_id AS category_station_id\n"
    "  FROM product p\n"
    "  LEFT JOIN category c ON c.id = p.category_id AND c.archived_at IS NULL\n"
    " WHERE p.id = ? AND p.archived_at IS NULL";

// Names of the live ingredients the cart's changes name, read once per ingredient per call.
class IngredientNames {
 public:
  explicit IngredientNames(db::Connection& connection) : connection_(connection) {}

  StoreResult<const std::map<std::string, std::string>*> with(
      std::span<const core::IngredientChange> changes) {
    for (const auto& change : changes) {
      if (asked_.contains(change.ingredient_id)) continue;
      asked_.emplace(change.ingredient_id, true);
      KELPO_TRY_ASSIGN(
          const auto name,
          connection_
              .query("SELECT name FROM ingredient WHERE id = ? AND archived_at IS NULL",
                     change.ingredient_id)
              .fetch_optional_scalar<std::string>());
      if (name) names_.emplace(change.ingredient_id, *name);
    }
    return &names_;
  }

 private:
  db::Connection& connection_;
  std::map<std::string, bool> asked_;
  std::map<std::string, std::string> names_;
};

std::optional<std::string> line_notes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  const std::string_view trimmed = core::text::trim(*notes);
  if (trimmed.empty()) return std::nullopt;
  return std::string(core::text::first_scalars(trimmed, kLineNotesLimit));
}

const core::TaxRate* find_rate(const std::vector<core::TaxRate>& rates,
                               const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& rate : rates) {
    if (rate.id == *id) return &rate;
  }
  return nullptr;
}

}  // namespace

namespace recipe {

StoreResult<std::expected<core::PricingRecipe, SizeRefusal>> load_for_pricing(
    db::Connection& connection, std::string_view product_id, std::int64_t product_price_cents,
    const std::optional<std::string>& size_id) {
  using Priced = std::expected<core::PricingRecipe, SizeRefusal>;
  const auto refused = [](SizeRefusal why) { return Priced(std::unexpect, why); };
  KELPO_TRY_ASSIGN(const auto recipe_id,
                   connection.query("SELECT recipe_id FROM product WHERE id = ?", product_id)
                       .fetch_optional_scalar<std::optional<std::string>>());
  std::optional<core::LoadedRecipe> recipe;
  if (recipe_id && *recipe_id) {
    KELPO_TRY_ASSIGN(recipe, load_recipe(connection, **recipe_id));
  }
  if (!recipe) {
    if (size_id) return refused(SizeRefusal::unknown);
    core::PricingRecipe plain;
    plain.base_price_cents = product_price_cents;
    return Priced(std::move(plain));
  }

  std::size_t chosen = recipe->sizes.size();
  if (size_id) {
    for (std::size_t i = 0; i < recipe->sizes.size(); ++i) {
      if (recipe->sizes[i].id == *size_id) chosen = i;
    }
    if (chosen == recipe->sizes.size()) return refused(SizeRefusal::unknown);
  } else if (recipe->sizes.size() == 1) {
    chosen = 0;
  } else {
    return refused(recipe->sizes.empty() ? SizeRefusal::unknown : SizeRefusal::required);
  }
  const core::LoadedSize& size = recipe->sizes[chosen];

  KELPO_TRY_ASSIGN(const auto prices,
                   size_prices(connection, product_id, recipe->sizes, product_price_cents));
  core::PricingRecipe out;
  out.size_id = size.id;
  if (recipe->sizes.size() >= 2) out.size_name = size.name;
  out.base_price_cents = chosen < prices.size() ? prices[chosen] : product_price_cents;
  for (const auto& line : recipe->lines)
    out.labels.emplace(line.id, core::recipe::line_label(line));
  out.choices = core::recipe::for_size(*recipe, size.id);
  out.option_order = core::cart::group_option_ids(out.choices.groups, recipe->lines);
  return Priced(std::move(out));
}

}  // namespace recipe

namespace cart {

CartResult<core::Quote> price_lines(db::Connection& connection,
                                    std::span<const core::CartLine> lines) {
  if (lines.empty()) return std::unexpected(CartError::no_lines());
  KELPO_TRY_ASSIGN(const auto rates, menu::list_tax_rates(connection));
  KELPO_TRY_ASSIGN(const auto work_areas, stations::list(connection));
  KELPO_TRY_ASSIGN(const bool inclusive, orders::tax_inclusive(connection));
  IngredientNames names(connection);

  core::Quote quote;
  quote.tax_inclusive = inclusive;
  std::vector<core::LineAmounts> amounts;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const core::CartLine& line = lines[index];
    const auto refuse = [index](std::string_view field, std::string_view code) {
      return std::unexpected(CartError::line(index, field, code));
    };
    // One unsigned comparison covers both ends: 0 and below wrap past the top.
    if (static_cast<std::uint64_t>(line.quantity) - 1 >= kMaxQuantity) {
      return refuse("quantity", "out_of_range");
    }
    KELPO_TRY_ASSIGN(
        const auto product,
        connection.query(kProductForCart, line.product_id).fetch_optional<ProductForCart>());
    if (!product) return refuse("productId", "unknown");
    if (!product->available) return refuse("productId", "unavailable");
    const auto route = core::stations::resolve_route(product->station_id,
                                                     product->category_station_id, work_areas);
    if (std::holds_alternative<core::stations::Hidden>(route)) {
      return refuse("productId", "station_closed");
    }

    KELPO_TRY_ASSIGN(
        const auto loaded,
        recipe::load_for_pricing(connection, product->id, product->price_cents, line.size_id));
    if (!loaded) {
      return refuse("sizeId",
                    loaded.error() == recipe::SizeRefusal::required ? "required" : "unknown");
    }
    const core::PricingRecipe& recipe = *loaded;

    const std::vector<core::OptionPick> picks =
        line.options ? *line.options : core::recipe::collect_option_picks(recipe.choices);
    if (const auto refusal =
            core::recipe::check_selection(recipe.choices, line.ingredients, picks)) {
      return refuse(core::recipe::selection_error_field(*refusal),
                    core::recipe::selection_error_code(*refusal));
    }
    const auto charges = core::recipe::price_choice_groups(recipe.choices, picks);
    KELPO_TRY_ASSIGN(const auto* ingredient_names, names.with(line.ingredients));

    const core::TaxRate* rate = find_rate(rates, product->tax_rate_id);
    std::optional<core::LineTaxRate> line_rate;
    if (rate) line_rate = core::LineTaxRate{rate->id, rate->rate_bp};
    const core::CartLinePrice price = core::money::price_cart_line(
        line_rate, recipe.base_price_cents, core::recipe::options_price_cents(charges),
        core::recipe::extra_price_cents(recipe.choices, line.ingredients), line.quantity,
        inclusive);

    quote.lines.push_back(core::QuotedLine{
        .product_id = product->id,
        .name = product->name,
        .quantity = line.quantity,
        .unit_price_cents = price.unit_cents,
        .subtotal_cents = price.subtotal_cents,
        .tax_cents = price.tax_cents,
        .tax_rate_id = rate ? std::optional<std::string>(rate->id) : std::nullopt,
        .tax_rate_bp = rate ? rate->rate_bp : 0,
        .size_id = recipe.size_id,
        .options = picks,
        .changes = line.ingredients,
        .modifiers = core::cart::quoted_modifiers(recipe, picks, charges),
        .ingredients =
            core::cart::display_ingredients(recipe, line.ingredients, picks, *ingredient_names),
        .notes = line_notes(line.notes),
    });
    amounts.push_back({.tax_rate_id = quote.lines.back().tax_rate_id,
                       .subtotal_cents = price.subtotal_cents,
                       .tax_cents = price.tax_cents});
  }

  const core::QuoteTotals totals = core::money::quote_totals(amounts, inclusive);
  quote.subtotal_cents = totals.subtotal_cents;
  quote.tax_cents = totals.tax_cents;
  quote.total_cents = totals.total_cents;
  for (const auto& [id, tax] : totals.tax_by_rate) {
    const std::optional<std::string> rate_id = id;
    if (const core::TaxRate* rate = find_rate(rates, rate_id)) {
      quote.taxes.push_back(
          {.tax_rate_id = id, .name = rate->name, .rate_bp = rate->rate_bp, .tax_cents = tax});
    }
  }
  return quote;
}

}  // namespace cart
}  // namespace kelpo::store
