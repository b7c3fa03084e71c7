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

// One priced line of a quote: what the register sends back when it saves the line (`options`,
// `changes`) and what it shows (`modifiers`, `ingredients`). An order line is stored from it.
struct QuotedLine {
  std::string product_id;
  std::string name;
  std::int64_t quantity = 0;
  std::int64_t unit_price_cents = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::optional<std::string> tax_rate_id;  // none: the line is untaxed
  std::int64_t tax_rate_bp = 0;
  std::optional<std::string> size_id;  // none: the product has no recipe
  std::vector<OptionPick> options;
  std::vector<IngredientChange> changes;
  std::vector<QuotedModifier> modifiers;
  std::vector<QuotedIngredient> ingredients;
  std::optional<std::string> notes;

  bool operator==(const QuotedLine&) const = default;
};

constexpr auto describe(json::For<QuotedLine>) {
  using json::field;
  return json::record<QuotedLine>(
      "QuotedLine", field("productId", &QuotedLine::product_id), field("name", &QuotedLine::name),
      field("quantity", &QuotedLine::quantity),
      field("unitPriceCents", &QuotedLine::unit_price_cents),
      field("subtotalCents", &QuotedLine::subtotal_cents),
      field("taxCents", &QuotedLine::tax_cents), field("taxRateId", &QuotedLine::tax_rate_id),
      field("taxRateBp", &QuotedLine::tax_rate_bp), field("sizeId", &QuotedLine::size_id),
      field("options", &QuotedLine::options)
          .doc("What was picked, defaults included (send back as `options`)."),
      field("changes", &QuotedLine::changes)
          .doc("Sin / Extra on base lines (send back as `ingredients`)."),
      field("modifiers", &QuotedLine::modifiers)
          .doc("For display: the size (if any) and every pick, defaults too, in recipe order."),
      field("ingredients", &QuotedLine::ingredients)
          .doc("For display: Sin / Extra, including unpicked default options."),
      field("notes", &QuotedLine::notes));
}

// The answer of POST /orders/quote: every line priced, the cart's amounts and the tax per rate.
struct Quote {
  std::vector<QuotedLine> lines;
  std::int64_t subtotal_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_cents = 0;
  bool tax_inclusive = false;
  std::vector<TaxLine> taxes;  // by tax rate id, byte order

  bool operator==(const Quote&) const = default;
};

constexpr auto describe(json::For<Quote>) {
  using json::field;
  return json::record<Quote>(
      "Quote", field("lines", &Quote::lines), field("subtotalCents", &Quote::subtotal_cents),
      field("taxCents", &Quote::tax_cents), field("totalCents", &Quote::total_cents),
      field("taxInclusive", &Quote::tax_inclusive), field("taxes", &Quote::taxes));
}

}  // namespace kelpo::core
