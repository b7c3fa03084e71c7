#include "store/menu/menu.hpp"

#include <utility>

#include "store/categories.hpp"
#include "store/kitchen/stations.hpp"
#include "store/menu/menu_recipe.hpp"
#include "store/try.hpp"

namespace kelpo::store::menu {

MenuError write_error(db::Error error) {
  if (error.kind() == db::Error::Kind::Sqlite &&
      error.message().find("product.barcode") != std::string::npos) {
    return MenuError(MenuError::Kind::barcode_taken);
  }
  return MenuError(std::move(error));
}

std::optional<std::string> photo_url(std::string_view product_id,
                                     std::optional<std::int64_t> version) {
  if (!version) return std::nullopt;
  std::string url = "/api/v1/products/";
  url.append(product_id).append("/photo?v=").append(std::to_string(*version));
  return url;
}

core::TaxRate tax_rate_from_row(TaxRateRow row) {
  return core::TaxRate{.id = std::move(row.id),
                       .name = std::move(row.name),
                       .rate_bp = row.rate_bp,
                       .is_default = row.is_default,
                       .sort = row.sort};
}

core::Product product_from_row(ProductRow row) {
  std::optional<std::string> url = photo_url(row.id, row.photo_version);
  return core::Product{
      .id = std::move(row.id),
      .category_id = std::move(row.category_id),
      .name = std::move(row.name),
      .price_cents = row.price_cents,
      .tax_rate_id = std::move(row.tax_rate_id),
      .sku = std::move(row.sku),
      .barcode = std::move(row.barcode),
      .available = row.available,
      .sort = row.sort,
      .recipe_id = std::nullopt,
      .sizes = {},
      .ingredient_options = {},
      .choice_groups = {},
      .station_id = std::move(row.station_id),
      .description = std::move(row.description),
      .photo_version = row.photo_version,
      .photo_url = std::move(url),
      .tracks_inventory = false,
  };
}

StoreResult<std::optional<core::Product>> load_product(db::Connection& connection,
                                                       std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kProductById, id).fetch_optional<ProductRow>());
  if (!row) return std::nullopt;
  core::Product product = product_from_row(std::move(*row));
  KELPO_TRY(fill_recipe_views(connection, std::span(&product, 1)));
  return product;
}

StoreResult<std::vector<core::TaxRate>> list_tax_rates(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kTaxRateList).fetch_all<TaxRateRow>());
  std::vector<core::TaxRate> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(tax_rate_from_row(std::move(row)));
  return out;
}

StoreResult<std::optional<core::TaxRate>> find_tax_rate(db::Connection& connection,
                                                        std::string_view id) {
  KELPO_TRY_ASSIGN(auto rates, list_tax_rates(connection));
  for (auto& rate : rates) {
    if (rate.id == id) return std::move(rate);
  }
  return std::nullopt;
}

StoreResult<void> clear_default_tax_rate(db::WriteTransaction& tx) {
  KELPO_TRY(tx.query("UPDATE tax_rate SET is_default = 0 WHERE is_default = 1").execute());
  return {};
}

StoreResult<core::Menu> load_menu(db::Connection& snapshot) {
  core::Menu menu;
  KELPO_TRY_ASSIGN(menu.categories, categories::list(snapshot, categories::List::menu));

  KELPO_TRY_ASSIGN(auto products, snapshot.query(kProductList).fetch_all<ProductRow>());
  menu.products.reserve(products.size());
  for (auto& row : products) menu.products.push_back(product_from_row(std::move(row)));
  KELPO_TRY(fill_recipe_views(snapshot, menu.products));

  KELPO_TRY_ASSIGN(menu.tax_rates, list_tax_rates(snapshot));
  KELPO_TRY_ASSIGN(menu.stations, stations::list(snapshot));
  return menu;
}

}  // namespace kelpo::store::menu
