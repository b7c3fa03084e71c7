#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The product page: one product with its recipe and its price in each size, saved as one.
// Quantities (`qtys`, `*_qty_milli`) are thousandths of the ingredient's base unit.
namespace kelpo::core {

struct RecipeSizeInput {
  std::optional<std::string> id;  // an existing size; none makes a new one
  std::string name;               // empty for a recipe's only size
};

// A base line: an ingredient of the recipe outside any choice group.
struct RecipeLineInput {
  std::optional<std::string> id;
  std::string ingredient_id;
  std::vector<std::int64_t> qtys;  // one per size; 0 = not used in that size
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;
};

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
};

struct RecipeGroupInput {
  std::optional<std::string> id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;
  std::vector<RecipeOptionInput> options;
};

// The recipe part of a page, as the recipe check and the store's recipe saving take it.
struct RecipeInput {
  std::string name;
  std::vector<RecipeSizeInput> sizes;
  std::vector<RecipeLineInput> lines;
  std::vector<RecipeGroupInput> groups;
  std::optional<std::string> prep_notes;
};

// POST /products/page, PUT /products/{id}/page.
struct ProductPageInput {
  std::string name;
  std::string category_id;
  std::optional<std::string> tax_rate_id;  // none: untaxed
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::optional<std::string> description;
  std::optional<std::string> station_id;  // none: the category's work area
  std::optional<std::string> prep_notes;
  std::vector<RecipeSizeInput> sizes;
  std::vector<RecipeLineInput> lines;
  std::vector<RecipeGroupInput> groups;
  std::vector<std::int64_t> prices_cents;  // one per size, in the order of `sizes`
};

}  // namespace kelpo::core
