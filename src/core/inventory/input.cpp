#include "core/inventory/input.hpp"

#include <string>
#include <utility>

#include "core/inventory/cost.hpp"
#include "core/text.hpp"

namespace kelpo::core::inventory {
namespace {

constexpr std::size_t kNameLimit = 60;
constexpr std::size_t kPurchaseUnitLimit = 20;
constexpr std::size_t kNoteLimit = 200;
constexpr std::string_view kRequiredWithUnit = "required_with_unit";

void check_cost(FieldErrors& errors, std::int64_t cost_microcents) {
  // Bounded above so that costing a stored ingredient can never leave the money range.
  validate::check_range(errors, "costMicrocents", cost_microcents, 0, kMaxCostMicrocents);
}

// A purchase unit and a factor go together; a set factor must be a real quantity.
void check_unit_and_factor(FieldErrors& errors, bool has_unit, std::optional<std::int64_t> factor) {
  if (has_unit != factor.has_value()) {
    validate::push_error(errors, "purchaseFactorMilli", kRequiredWithUnit);
  }
  if (factor) validate::check_range(errors, "purchaseFactorMilli", *factor, 1, kMaxQtyMilli);
}

// The checks every stock movement request shares: lines present, each ingredient once.
template <class Line>
void check_lines(FieldErrors& errors, const std::vector<Line>& lines) {
  if (lines.empty()) validate::push_error(errors, "lines", validate::code::required);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (lines[j].ingredient_id == lines[i].ingredient_id) {
        validate::push_error_at(errors, validate::path("lines", i, "ingredientId"),
                                validate::code::duplicate);
        break;
      }
    }
  }
}

}  // namespace

Validated<IngredientInput> validate_ingredient_input(IngredientInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kNameLimit);
  input.purchase_unit =
      validate::optional_text_max(errors, "purchaseUnit", input.purchase_unit, kPurchaseUnitLimit);
  if (input.low_stock_milli) {
    validate::check_range(errors, "lowStockMilli", *input.low_stock_milli, 0, kMaxQtyMilli);
  }
  validate::check_range(errors, "initialStockMilli", input.initial_stock_milli, 0, kMaxQtyMilli);
  check_cost(errors, input.cost_microcents);
  check_unit_and_factor(errors, input.purchase_unit.has_value(), input.purchase_factor_milli);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<IngredientPatch> validate_ingredient_patch(IngredientPatch patch,
                                                     const Ingredient& stored) {
  FieldErrors errors;
  if (patch.name) patch.name = validate::required_text(errors, "name", *patch.name, kNameLimit);
  if (patch.purchase_unit.has_value()) {
    // A blank unit clears it, as null does.
    auto unit = validate::optional_text_max(errors, "purchaseUnit", patch.purchase_unit.value(),
                                            kPurchaseUnitLimit);
    patch.purchase_unit =
        unit ? json::Patch<std::string>(std::move(*unit)) : json::Patch<std::string>::null();
  }
  if (patch.low_stock_milli.has_value()) {
    validate::check_range(errors, "lowStockMilli", patch.low_stock_milli.value(), 0, kMaxQtyMilli);
  }
  if (patch.cost_microcents) check_cost(errors, *patch.cost_microcents);

  const bool has_unit = patch.purchase_unit.present()
                            ? patch.purchase_unit.has_value()
                            : stored.purchase_unit && !text::trim(*stored.purchase_unit).empty();
  const std::optional<std::int64_t> factor = patch.purchase_factor_milli.present()
                                                 ? patch.purchase_factor_milli.as_optional()
                                                 : stored.purchase_factor_milli;
  check_unit_and_factor(errors, has_unit, factor);
  return validate::finish(std::move(errors), std::move(patch));
}

Validated<PurchaseInput> validate_purchase_input(PurchaseInput input) {
  FieldErrors errors;
  check_lines(errors, input.lines);
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const PurchaseLine& line = input.lines[i];
    const bool qty_ok = validate::check_range(errors, validate::path("lines", i, "qtyMilli"),
                                              line.qty_milli, 1, kMaxQtyMilli);
    if (!line.total_cost_cents) continue;
    // The total may not be negative, nor make a unit cost above what an ingredient may cost:
    // the store averages it into the ingredient's cost.
    const std::int64_t total = *line.total_cost_cents;
    if (total < 0 || (qty_ok && unit_cost_microcents(total, line.qty_milli) > kMaxCostMicrocents)) {
      validate::push_error_at(errors, validate::path("lines", i, "totalCostCents"),
                              validate::code::out_of_range);
    }
  }
  input.note = validate::optional_text_max(errors, "note", input.note, kNoteLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<CountInput> validate_count_input(CountInput input) {
  FieldErrors errors;
  check_lines(errors, input.lines);
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    validate::check_range(errors, validate::path("lines", i, "countedMilli"),
                          input.lines[i].counted_milli, 0, kMaxQtyMilli);
  }
  input.note = validate::optional_text_max(errors, "note", input.note, kNoteLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<WasteInput> validate_waste_input(WasteInput input) {
  FieldErrors errors;
  check_lines(errors, input.lines);
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    validate::check_range(errors, validate::path("lines", i, "qtyMilli"), input.lines[i].qty_milli,
                          1, kMaxQtyMilli);
  }
  input.reason = validate::required_text(errors, "reason", input.reason, kNoteLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::inventory
