#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/json/record.hpp"
#include "core/menu/answers.hpp"
#include "core/reports/records.hpp"

// The recipe as the API and the recipe event show it, with its cost per size, and the costing
// of a product's sizes. Every member is always written; an absent value is null. The per-size
// lists follow the order of the recipe's live sizes.
namespace kelpo::core {

struct RecipeSizeView {
  std::string id;
  std::string name;
  std::int64_t cost_cents = 0;  // one unit with the costing choices

  bool operator==(const RecipeSizeView&) const = default;
};

constexpr auto describe(json::For<RecipeSizeView>) {
  using json::field;
  return json::record<RecipeSizeView>(
      "RecipeSizeView", field("id", &RecipeSizeView::id), field("name", &RecipeSizeView::name),
      field("costCents", &RecipeSizeView::cost_cents)
          .doc("Ingredient cost of one unit in this size, with the default choices\n"
               "(or the cheapest ones for required groups without a default)."));
}

// A base line.
struct RecipeLineView {
  std::string id;
  std::string ingredient_id;  // empty when the line names none
  std::string ingredient_name;
  BaseUnit base_unit = BaseUnit::Pc;
  std::vector<std::int64_t> qtys;  // 0 = not used in that size
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;
  std::vector<std::int64_t> costs_cents;

  bool operator==(const RecipeLineView&) const = default;
};

constexpr auto describe(json::For<RecipeLineView>) {
  using json::field;
  return json::record<RecipeLineView>(
      "RecipeLineView", field("id", &RecipeLineView::id),
      field("ingredientId", &RecipeLineView::ingredient_id),
      field("ingredientName", &RecipeLineView::ingredient_name),
      field("baseUnit", &RecipeLineView::base_unit),
      field("qtys", &RecipeLineView::qtys)
          .i64_ref()
          .doc("Follows the recipe's `sizes`; 0 = not used."),
      field("removable", &RecipeLineView::removable),
      field("extraAllowed", &RecipeLineView::extra_allowed),
      field("extraQtyMilli", &RecipeLineView::extra_qty_milli).i64_ref(),
      field("extraPriceCents", &RecipeLineView::extra_price_cents),
      field("costsCents", &RecipeLineView::costs_cents).doc("Cost of this line in each size."));
}

// An option of a choice group: an ingredient with its quantities, or a label alone.
struct RecipeOptionView {
  std::string id;
  std::optional<std::string> ingredient_id;
  std::string name;  // the label, else the ingredient's name
  std::optional<std::string> label;
  std::optional<BaseUnit> base_unit;
  std::vector<std::int64_t> qtys;
  bool is_default = false;
  std::int64_t price_delta_cents = 0;
  bool extra_allowed = false;
  std::int64_t extra_qty_milli = 0;
  std::int64_t extra_price_cents = 0;
  std::vector<std::int64_t> costs_cents;

  bool operator==(const RecipeOptionView&) const = default;
};

constexpr auto describe(json::For<RecipeOptionView>) {
  using json::field;
  return json::record<RecipeOptionView>(
      "RecipeOptionView", field("id", &RecipeOptionView::id),
      field("ingredientId", &RecipeOptionView::ingredient_id),
      field("name", &RecipeOptionView::name).doc("The label, or the ingredient's name."),
      field("label", &RecipeOptionView::label), field("baseUnit", &RecipeOptionView::base_unit),
      field("qtys", &RecipeOptionView::qtys).i64_ref(),
      field("isDefault", &RecipeOptionView::is_default),
      field("priceDeltaCents", &RecipeOptionView::price_delta_cents),
      field("extraAllowed", &RecipeOptionView::extra_allowed),
      field("extraQtyMilli", &RecipeOptionView::extra_qty_milli).i64_ref(),
      field("extraPriceCents", &RecipeOptionView::extra_price_cents),
      field("costsCents", &RecipeOptionView::costs_cents));
}

struct RecipeGroupView {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;
  std::vector<RecipeOptionView> options;

  bool operator==(const RecipeGroupView&) const = default;
};

constexpr auto describe(json::For<RecipeGroupView>) {
  using json::field;
  return json::record<RecipeGroupView>("RecipeGroupView", field("id", &RecipeGroupView::id),
                                       field("name", &RecipeGroupView::name),
                                       field("minSelect", &RecipeGroupView::min_select),
                                       field("maxSelect", &RecipeGroupView::max_select),
                                       field("freeCount", &RecipeGroupView::free_count),
                                       field("options", &RecipeGroupView::options));
}

// A product that uses a recipe, with its price in each of the recipe's sizes.
struct RecipeProduct {
  std::string id;
  std::string name;
  std::vector<std::int64_t> prices_cents;

  bool operator==(const RecipeProduct&) const = default;
};

constexpr auto describe(json::For<RecipeProduct>) {
  using json::field;
  return json::record<RecipeProduct>("RecipeProduct", field("id", &RecipeProduct::id),
                                     field("name", &RecipeProduct::name),
                                     field("pricesCents", &RecipeProduct::prices_cents)
                                         .doc("Follows the recipe's `sizes`."))
      .doc("A product that uses a recipe, with its price per size.");
}

// The recipe a product owns: the product page's `recipe` and the payload of "recipe.updated".
struct Recipe {
  std::string id;
  std::string name;
  std::optional<std::string> prep_notes;
  std::vector<RecipeSizeView> sizes;
  std::vector<RecipeLineView> lines;  // base lines
  std::vector<RecipeGroupView> groups;
  std::vector<RecipeProduct> products;

  bool operator==(const Recipe&) const = default;
};

constexpr auto describe(json::For<Recipe>) {
  using json::field;
  return json::record<Recipe>("Recipe", field("id", &Recipe::id), field("name", &Recipe::name),
                              field("prepNotes", &Recipe::prep_notes),
                              field("sizes", &Recipe::sizes), field("lines", &Recipe::lines),
                              field("groups", &Recipe::groups),
                              field("products", &Recipe::products));
}

constexpr auto describe(json::For<SizeCosting>) {
  using json::field;
  return json::record<SizeCosting>(
             "SizeCosting", field("sizeId", &SizeCosting::size_id),
             field("name", &SizeCosting::name), field("priceCents", &SizeCosting::price_cents),
             field("costCents", &SizeCosting::cost_cents),
             field("netPriceCents", &SizeCosting::net_price_cents)
                 .doc("Price without tax (what the restaurant keeps)."),
             field("foodCostBp", &SizeCosting::food_cost_bp)
                 .doc("cost / net price in basis points (3200 = 32%); `None` if the price is 0."),
             field("marginCents", &SizeCosting::margin_cents))
      .doc("Costing of one size of a product.");
}

// What a product costs to make in each size; not sent as such (the product page takes its
// parts). A product without a usable recipe has one unnamed row and no recipe.
struct ProductCosting {
  std::string product_id;
  std::vector<SizeCosting> sizes;
  std::optional<Recipe> recipe;

  bool operator==(const ProductCosting&) const = default;
};

// The editor's view of one product: the product, its recipe, the costing per size.
struct ProductPage {
  Product product;
  Recipe recipe;
  std::vector<SizeCosting> costing;  // one per live size, in size order
  bool tracks_inventory = false;

  bool operator==(const ProductPage&) const = default;
};

constexpr auto describe(json::For<ProductPage>) {
  using json::field;
  return json::record<ProductPage>(
             "ProductPage", field("product", &ProductPage::product),
             field("recipe", &ProductPage::recipe),
             field("costing", &ProductPage::costing).doc("Follows the recipe's `sizes`."),
             field("tracksInventory", &ProductPage::tracks_inventory)
                 .doc("Same as `product.tracksInventory`; without it, costs are meaningless."))
      .doc(
          "A product's page: the product, its recipe, costing per size and whether\n"
          "it tracks inventory.");
}

}  // namespace kelpo::core
