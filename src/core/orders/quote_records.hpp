#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/cart.hpp"

// What a priced cart gives back, and the display snapshots an order line keeps of it.
namespace kelpo::core {

// The size (if any) or a picked option of a line, for display.
struct QuotedModifier {
  std::string id;
  std::string name;
  std::int64_t price_delta_cents = 0;

  bool operator==(const QuotedModifier&) const = default;
};

constexpr auto describe(json::For<QuotedModifier>) {
  using json::field;
  return json::record<QuotedModifier>(
      "QuotedModifier",
      field("id", &QuotedModifier::id).doc("The size or the option's recipe line."),
      field("name", &QuotedModifier::name),
      field("priceDeltaCents", &QuotedModifier::price_delta_cents));
}

// A Sin / Extra change of a line, for display.
struct QuotedIngredient {
  std::string ingredient_id;
  std::string name;
  Change change = Change::Remove;
  std::int64_t price_cents = 0;

  bool operator==(const QuotedIngredient&) const = default;
};

constexpr auto describe(json::For<QuotedIngredient>) {
  using json::field;
  return json::record<QuotedIngredient>(
      "QuotedIngredient", field("ingredientId", &QuotedIngredient::ingredient_id),
      field("name", &QuotedIngredient::name), field("change", &QuotedIngredient::change),
      field("priceCents", &QuotedIngredient::price_cents).doc("Extra price per unit (0 for Sin)."));
}

// The tax of one rate over some lines.
struct TaxLine {
  std::string tax_rate_id;
  std::string name;
  std::int64_t rate_bp = 0;
  std::int64_t tax_cents = 0;

  bool operator==(const TaxLine&) const = default;
};

constexpr auto describe(json::For<TaxLine>) {
  using json::field;
  return json::record<TaxLine>("TaxLine", field("taxRateId", &TaxLine::tax_rate_id),
                               field("name", &TaxLine::name), field("rateBp", &TaxLine::rate_bp),
                               field("taxCents", &TaxLine::tax_cents));
}

}  // namespace kelpo::core
