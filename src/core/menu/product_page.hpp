#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

// The product page: one product with its recipe and its price in each size, saved as one.
// Quantities (`qtys`, `*_qty_milli`) are thousandths of the ingredient's base unit.
namespace kelpo::core {

struct RecipeSizeInput {
  std::optional<std::string> id;  // an existing size; none makes a new one
  std::string name;               // empty for a recipe's only size

  bool operator==(const RecipeSizeInput&) const = default;
};

constexpr auto describe(json::For<RecipeSizeInput>) {
  using json::field;
  return json::record<RecipeSizeInput>(
      "RecipeSizeInput",
      field("id", &RecipeSizeInput::id).doc("Existing size to keep; `None` = new."),
      field("name", &RecipeSizeInput::name)
          .defaulted()
          .doc("\"Chico\", \"30 cm\"; empty for a recipe's only size."));
}

// A base line: an ingredient of the recipe outside any choice group.
struct RecipeLineInput {
  std::optional<std::string> id;
  std::string ingredient_id;
  std::vector<std::int64_t> qtys;  // one per size; 0 = not used in that size
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;

  bool operator==(const RecipeLineInput&) const = default;
};

constexpr auto describe(json::For<RecipeLineInput>) {
  using json::field;
  return json::record<RecipeLineInput>(
             "RecipeLineInput", field("id", &RecipeLineInput::id),
             field("ingredientId", &RecipeLineInput::ingredient_id),
             field("qtys", &RecipeLineInput::qtys).i64_ref(),
             field("removable", &RecipeLineInput::removable).defaulted(),
             field("extraAllowed", &RecipeLineInput::extra_allowed).defaulted(),
             field("extraQtyMilli", &RecipeLineInput::extra_qty_milli).defaulted().i64_ref(),
             field("extraPriceCents", &RecipeLineInput::extra_price_cents).defaulted())
      .doc("A base line. `qtys` follows `sizes` (0 = not used in that size).");
}

// An option of a choice group: an ingredient with its quantities, or just a label.
struct RecipeOptionInput {
  std::optional<std::string> id;
  std::optional<std::string> ingredient_id;
  std::optional<std::string> label;
  std::vector<std::int64_t> qtys;
  bool is_default = false;
  std::int64_t price_delta_cents = 0;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;

  bool operator==(const RecipeOptionInput&) const = default;
};

constexpr auto describe(json::For<RecipeOptionInput>) {
  using json::field;
  return json::record<RecipeOptionInput>(
             "RecipeOptionInput", field("id", &RecipeOptionInput::id),
             field("ingredientId", &RecipeOptionInput::ingredient_id),
             field("label", &RecipeOptionInput::label)
                 .doc("Shown name; defaults to the ingredient's. Required without one."),
             field("qtys", &RecipeOptionInput::qtys).defaulted().i64_ref(),
             field("isDefault", &RecipeOptionInput::is_default).defaulted(),
             field("priceDeltaCents", &RecipeOptionInput::price_delta_cents).defaulted(),
             field("extraAllowed", &RecipeOptionInput::extra_allowed).defaulted(),
             field("extraQtyMilli", &RecipeOptionInput::extra_qty_milli).defaulted().i64_ref(),
             field("extraPriceCents", &RecipeOptionInput::extra_price_cents).defaulted())
      .doc("An option of a group: an ingredient with quantities, or just a label.");
}

struct RecipeGroupInput {
  std::optional<std::string> id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;
  std::vector<RecipeOptionInput> options;

  bool operator==(const RecipeGroupInput&) const = default;
};

constexpr auto describe(json::For<RecipeGroupInput>) {
  using json::field;
  return json::record<RecipeGroupInput>(
      "RecipeGroupInput", field("id", &RecipeGroupInput::id),
      field("name", &RecipeGroupInput::name), field("minSelect", &RecipeGroupInput::min_select),
      field("maxSelect", &RecipeGroupInput::max_select).doc("`None` = any number."),
      field("freeCount", &RecipeGroupInput::free_count).defaulted(),
      field("options", &RecipeGroupInput::options));
}

// The recipe part of a page, as the recipe check and the store's recipe saving take it.
struct RecipeInput {
  std::string name;
  std::vector<RecipeSizeInput> sizes;
  std::vector<RecipeLineInput> lines;
  std::vector<RecipeGroupInput> groups;
  std::optional<std::string> prep_notes;

  bool operator==(const RecipeInput&) const = default;
};

// POST /products/page, PUT /products/{id}/page.
struct ProductPageInput {
  std::string name;
  std::string category_id;
  // Absent: a save keeps the product's rate and a create takes the default one; null: untaxed.
  json::Patch<std::string> tax_rate_id;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::optional<std::string> description;
  std::optional<std::string> station_id;  // none: the category's work area
  std::optional<std::string> prep_notes;
  std::vector<RecipeSizeInput> sizes;
  std::vector<RecipeLineInput> lines;
  std::vector<RecipeGroupInput> groups;
  std::vector<std::int64_t> prices_cents;  // one per size, in the order of `sizes`

  bool operator==(const ProductPageInput&) const = default;
};

constexpr auto describe(json::For<ProductPageInput>) {
  using json::field;
  return json::record<ProductPageInput>(
             "ProductPageInput", field("name", &ProductPageInput::name),
             field("categoryId", &ProductPageInput::category_id),
             field("taxRateId", &ProductPageInput::tax_rate_id)
                 .doc("`null` = not taxed; omit to keep the product's tax rate (the default\n"
                      "rate for a new product)."),
             field("sku", &ProductPageInput::sku), field("barcode", &ProductPageInput::barcode),
             field("description", &ProductPageInput::description).doc("A line or two for guests."),
             field("stationId", &ProductPageInput::station_id)
                 .doc("`null` = the category's work area."),
             field("prepNotes", &ProductPageInput::prep_notes)
                 .doc("Steps / plating, shown on the kitchen display."),
             field("sizes", &ProductPageInput::sizes),
             field("lines", &ProductPageInput::lines).defaulted(),
             field("groups", &ProductPageInput::groups).defaulted(),
             field("pricesCents", &ProductPageInput::prices_cents)
                 .doc("One per size; the first is the product's price."))
      .doc(
          "Everything on a product's page (docs/design/product-page.md): the product,\n"
          "how it's made and its price per size, saved together. Sizes, lines and\n"
          "groups follow [`RecipeInput`]: rows sent with an `id` keep it, missing\n"
          "ones are removed.");
}

}  // namespace kelpo::core
