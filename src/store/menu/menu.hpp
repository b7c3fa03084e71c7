#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu/answers.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/menu/errors.hpp"
#include "store/rows/menu.hpp"
#include "store/store_error.hpp"

// The menu's catalogue (products, tax rates; categories in store/categories): reading live rows,
// the rules shared by the product, tax-rate and photo writers, and the menu read. A row is live
// while its `archived_at` is NULL; menu rows are archived, never deleted, and every read here sees
// live rows only. Every operation runs on the connection or transaction it is given and never
// begins or ends a transaction itself.
namespace kelpo::store::menu {

// A failed statement that a menu writer ran itself: the unique index on live barcodes becomes
// `barcode_taken` (SQLite names the column "product.barcode" in its message), every other
// failure a store failure.
MenuError write_error(db::Error error);

// "/api/v1/products/{id}/photo?v={version}", or none without a version.
std::optional<std::string> photo_url(std::string_view product_id,
                                     std::optional<std::int64_t> version);

// The live product (its recipe view filled) or tax rate with exactly that id, or none.
StoreResult<std::optional<core::Product>> load_product(db::Connection& connection,
                                                       std::string_view id);
StoreResult<std::optional<core::TaxRate>> find_tax_rate(db::Connection& connection,
                                                        std::string_view id);
// The live tax rates by sort, then name (byte order).
StoreResult<std::vector<core::TaxRate>> list_tax_rates(db::Connection& connection);

// Takes the default flag from every rate, archived ones included. Runs before the statement
// that flags the new default: the unique index on the live default is checked per statement.
StoreResult<void> clear_default_tax_rate(db::WriteTransaction& tx);

// The whole menu as one snapshot: live categories, products (recipe views filled) and tax rates
// by sort then name, and the live work areas with their printers. The caller hands in a read
// transaction so that no list names a row another list lacks.
StoreResult<core::Menu> load_menu(db::Connection& snapshot);

}  // namespace kelpo::store::menu
