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

StoreResult<std::optional<core::Product>> load_product(db::Connection& connection,
                                                       std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kProductById, id).fetch_optional<ProductRow>());
  if (!row) return std::nullopt;
  core::Product product = std::move(*row).record();
  KELPO_TRY(fill_recipe_views(connection, std::span(&product, 1)));
  return product;
}

StoreResult<std::vector<core::TaxRate>> list_tax_rates(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kTaxRateList).fetch_all<TaxRateRow>());
  std::vector<core::TaxRate> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.rate));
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
  for (auto& row : products) menu.products.push_back(std::move(row).record());
  KELPO_TRY(fill_recipe_views(snapshot, menu.products));

  KELPO_TRY_ASSIGN(menu.tax_rates, list_tax_rates(snapshot));
  KELPO_TRY_ASSIGN(menu.stations, stations::list(snapshot));
  return menu;
}

}  // namespace kelpo::store::menu

namespace kelpo::store {

core::Product ProductRow::record() && {
  product.photo_url = menu::photo_url(product.id, product.photo_version);
  return std::move(product);
}

}  // namespace kelpo::store
