#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/kitchen/stations.hpp"

// The menu as every device reads it: categories, products with the choices their recipes
// offer, tax rates, and the whole menu in one answer. Answer records only: the hub writes them
// (answers, event payloads) and never reads them from a client. Every member is always written,
// an absent value as null and an empty list as [].
namespace kelpo::core {

// A menu category; the inventory's ingredient categories use the same record (no work area).
struct Category {
  std::string id;
  std::string name;
  std::string color;  // "#rrggbb"
  std::int64_t sort = 0;
  std::optional<std::string> station_id;  // none: the fallback work area

  bool operator==(const Category&) const = default;
};

constexpr auto describe(json::For<Category>) {
  using json::field;
  return json::record<Category>(
      "Category", field("id", &Category::id), field("name", &Category::name),
      field("color", &Category::color)
          .doc("`#rrggbb`, used for the register's category tabs and product tiles."),
      field("sort", &Category::sort),
      field("stationId", &Category::station_id)
          .doc("Menu categories: default work area for its products (`None` = fallback).\n"
               "Always `None` for inventory categories."));
}

struct TaxRate {
  std::string id;
  std::string name;
  std::int64_t rate_bp = 0;  // basis points: 1600 = 16 %
  bool is_default = false;
  std::int64_t sort = 0;

  bool operator==(const TaxRate&) const = default;
};

constexpr auto describe(json::For<TaxRate>) {
  using json::field;
  return json::record<TaxRate>("TaxRate", field("id", &TaxRate::id), field("name", &TaxRate::name),
                               field("rateBp", &TaxRate::rate_bp).doc("Basis points: 1600 = 16%."),
                               field("isDefault", &TaxRate::is_default),
                               field("sort", &TaxRate::sort));
}

// One size of the product's recipe with this product's price in it.
struct ProductSize {
  std::string id;
  std::string name;
  std::int64_t price_cents = 0;

  bool operator==(const ProductSize&) const = default;
};

constexpr auto describe(json::For<ProductSize>) {
  using json::field;
  return json::record<ProductSize>(
      "ProductSize", field("id", &ProductSize::id), field("name", &ProductSize::name),
      field("priceCents", &ProductSize::price_cents)
          .doc("The product's price in this size (includes tax when the location is\n"
               "tax-inclusive)."));
}

// A base line of the recipe the register offers to leave out (Sin) or add extra (Extra).
struct IngredientOption {
  std::string ingredient_id;
  std::string name;
  bool removable = false;
  bool extra_allowed = false;
  std::int64_t extra_price_cents = 0;

  bool operator==(const IngredientOption&) const = default;
};

constexpr auto describe(json::For<IngredientOption>) {
  using json::field;
  return json::record<IngredientOption>(
      "IngredientOption", field("ingredientId", &IngredientOption::ingredient_id),
      field("name", &IngredientOption::name), field("removable", &IngredientOption::removable),
      field("extraAllowed", &IngredientOption::extra_allowed),
      field("extraPriceCents", &IngredientOption::extra_price_cents));
}

// One option of a choice group; `id` is the recipe line a cart line sends back.
struct ChoiceOptionView {
  std::string id;
  std::string name;
  std::int64_t price_delta_cents = 0;
  bool is_default = false;
  bool available = true;  // false: its ingredient ran out
  bool extra_allowed = false;
  std::int64_t extra_price_cents = 0;

  bool operator==(const ChoiceOptionView&) const = default;
};

constexpr auto describe(json::For<ChoiceOptionView>) {
  using json::field;
  return json::record<ChoiceOptionView>(
      "ChoiceOptionView",
      field("id", &ChoiceOptionView::id)
          .doc("The recipe line id; send it back in `options[].lineId`."),
      field("name", &ChoiceOptionView::name),
      field("priceDeltaCents", &ChoiceOptionView::price_delta_cents),
      field("isDefault", &ChoiceOptionView::is_default),
      field("available", &ChoiceOptionView::available)
          .doc("`false` = its ingredient ran out (shown dimmed, can't be picked)."),
      field("extraAllowed", &ChoiceOptionView::extra_allowed),
      field("extraPriceCents", &ChoiceOptionView::extra_price_cents));
}

struct ChoiceGroup {
  std::string id;
  std::string name;
  std::int64_t min_select = 0;
  std::optional<std::int64_t> max_select;  // none: any number
  std::int64_t free_count = 0;
  std::vector<ChoiceOptionView> options;

  bool operator==(const ChoiceGroup&) const = default;
};

constexpr auto describe(json::For<ChoiceGroup>) {
  using json::field;
  return json::record<ChoiceGroup>(
             "ChoiceGroup", field("id", &ChoiceGroup::id), field("name", &ChoiceGroup::name),
             field("minSelect", &ChoiceGroup::min_select)
                 .doc("0 = optional; >= 1 = the cashier must choose."),
             field("maxSelect", &ChoiceGroup::max_select).doc("`None` = any number."),
             field("freeCount", &ChoiceGroup::free_count)
                 .doc("This many picks aren't charged (the most expensive ones)."),
             field("options", &ChoiceGroup::options))
      .doc(
          "A choice from the recipe, e.g. \"Leche\" (pick 1, Entera by default) or\n"
          "\"Salsas\" (up to 5, 3 free).");
}

// A sellable product: its own columns, widened with what its recipe offers (`recipe_id`,
// `sizes`, `ingredient_options`, `choice_groups`, `tracks_inventory`, filled by the recipe view).
struct Product {
  std::string id;
  std::string category_id;
  std::string name;
  std::int64_t price_cents = 0;
  std::optional<std::string> tax_rate_id;  // none: not taxed
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  bool available = true;
  std::int64_t sort = 0;
  std::optional<std::string> recipe_id;
  std::vector<ProductSize> sizes;
  std::vector<IngredientOption> ingredient_options;
  std::vector<ChoiceGroup> choice_groups;
  std::optional<std::string> station_id;  // none: the category's work area
  std::optional<std::string> description;
  std::optional<std::int64_t> photo_version;  // none: no photo
  std::optional<std::string> photo_url;       // present exactly with `photo_version`
  bool tracks_inventory = false;

  bool operator==(const Product&) const = default;
};

constexpr auto describe(json::For<Product>) {
  using json::field;
  return json::record<Product>(
      "Product", field("id", &Product::id), field("categoryId", &Product::category_id),
      field("name", &Product::name),
      field("priceCents", &Product::price_cents)
          .doc("Minor units. Includes tax when the location is tax-inclusive."),
      field("taxRateId", &Product::tax_rate_id).doc("`None` = not taxed."),
      field("sku", &Product::sku), field("barcode", &Product::barcode),
      field("available", &Product::available).doc("`false` = sold out today (\"86\")."),
      field("sort", &Product::sort),
      field("recipeId", &Product::recipe_id)
          .doc("The recipe this product is built from (`None` = no recipe)."),
      field("sizes", &Product::sizes)
          .doc("The recipe's sizes with this product's price for each. Empty or one\n"
               "entry = no size picker."),
      field("ingredientOptions", &Product::ingredient_options)
          .doc("Sin/Extra choices the register offers (base lines of the recipe that\n"
               "are removable or allow extra)."),
      field("choiceGroups", &Product::choice_groups)
          .doc("The recipe's choice groups (\"Leche\", \"Salsas\"), in order."),
      field("stationId", &Product::station_id).doc("Work area override; `None` = the category's."),
      field("description", &Product::description)
          .doc("A line or two for guests (tablets, online menus)."),
      field("photoVersion", &Product::photo_version)
          .doc("Changes every time the photo changes; `None` = no photo."),
      field("photoUrl", &Product::photo_url)
          .doc("`/api/v1/products/{id}/photo?v={photoVersion}` (relative to the hub),\n"
               "or `None` without a photo. Fetch it with the device token like any\n"
               "other request; the URL changes with the photo, so it can be cached."),
      field("tracksInventory", &Product::tracks_inventory)
          .doc("Something in its recipe (a base line or an option) is an inventory\n"
               "item: a sale deducts stock and its cost means something. `false` =\n"
               "sold without tracking stock (docs/design/product-page.md)."));
}

// Everything a register needs to sell, each list in display order.
struct Menu {
  std::vector<Category> categories;
  std::vector<Product> products;
  std::vector<TaxRate> tax_rates;
  std::vector<Station> stations;

  bool operator==(const Menu&) const = default;
};

constexpr auto describe(json::For<Menu>) {
  using json::field;
  return json::record<Menu>(
             "Menu", field("categories", &Menu::categories), field("products", &Menu::products),
             field("taxRates", &Menu::tax_rates),
             field("stations", &Menu::stations)
                 .doc("Work areas, so the register can hide products of closed ones."))
      .doc("Everything the register needs to sell, in display order.");
}

}  // namespace kelpo::core
