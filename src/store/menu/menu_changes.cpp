#include "store/menu/menu_changes.hpp"
#include "store/db/table.hpp"

#include <utility>

#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/json/write.hpp"
#include "store/categories.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/kitchen/stations.hpp"
#include "store/menu/menu_recipe.hpp"
#include "store/try.hpp"

namespace kelpo::store::menu {
namespace {

using Kind = MenuError::Kind;

// Runs a statement of the writer's own; its failure goes through the one conversion rule.
MenuResult<void> run(db::Query query) {
  auto done = query.execute();
  if (!done) return std::unexpected(write_error(std::move(done).error()));
  return {};
}

MenuResult<std::int64_t> count(db::Query query) {
  auto n = query.fetch_scalar<std::int64_t>();
  if (!n) return std::unexpected(write_error(std::move(n).error()));
  return *n;
}

MenuError category_error(const categories::CategoryError& e) {
  switch (e.kind()) {
    case categories::CategoryErrorKind::not_found:
      return MenuError::not_found("category");
    case categories::CategoryErrorKind::not_empty:
      return Kind::category_not_empty;
    case categories::CategoryErrorKind::unknown_station:
      return Kind::unknown_station;
    case categories::CategoryErrorKind::store:
      break;
  }
  return *e.store();
}

MenuResult<void> check_station(db::Connection& tx, const std::string& station_id) {
  KELPO_TRY_ASSIGN(const bool found, stations::exists(tx, station_id));
  if (!found) return std::unexpected(Kind::unknown_station);
  return {};
}

// The stored value after a clearable member: absent keeps, null clears, a value sets.
std::optional<std::string> merged(const core::json::Patch<std::string>& patch,
                                  const std::optional<std::string>& stored) {
  if (patch.is_absent()) return stored;
  return patch.as_optional();
}

}  // namespace

// ---- categories

MenuResult<core::Category> create_category(db::WriteTransaction& tx,
                                           const core::CategoryInput& input,
                                           std::string_view staff_id, std::int64_t now_ms) {
  return categories::create(tx, categories::List::menu, input, staff_id, now_ms);
}

MenuResult<core::Category> update_category(db::WriteTransaction& tx, std::string_view id,
                                           const core::CategoryPatch& patch,
                                           std::string_view staff_id) {
  auto updated = categories::update(tx, categories::List::menu, id, patch, staff_id);
  if (!updated) return std::unexpected(category_error(updated.error()));
  return std::move(*updated);
}

MenuResult<void> archive_category(db::WriteTransaction& tx, std::string_view id,
                                  std::string_view staff_id, std::int64_t now_ms) {
  auto archived = categories::archive(tx, categories::List::menu, id, staff_id, now_ms);
  if (!archived) return std::unexpected(category_error(archived.error()));
  return {};
}

// ---- tax rates

MenuResult<core::TaxRate> create_tax_rate(db::WriteTransaction& tx, const core::TaxRateNew& input,
                                          std::string_view staff_id, std::int64_t now_ms) {
  bool is_default = input.is_default;
  if (!is_default) {
    // The first live rate is the default whatever the body says, so that products created
    // without a rate always find one.
    KELPO_TRY_ASSIGN(const auto live, list_tax_rates(tx));
    is_default = live.empty();
  }
  if (is_default) KELPO_TRY(clear_default_tax_rate(tx));
  core::TaxRate created{.id = core::id::new_id(),
                        .name = input.name,
                        .rate_bp = input.rate_bp,
                        .is_default = is_default};
  KELPO_TRY_ASSIGN(created.sort, db::next_sort(tx, db::SortedList::tax_rates));
  KELPO_TRY(run(tx.query(
      "INSERT INTO tax_rate (id, name, rate_bp, is_default, sort, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?)",
      created.id, created.name, created.rate_bp, created.is_default, created.sort, now_ms)));
  KELPO_TRY(events::append_change(tx, EventType::TaxRateCreated, created.id, staff_id, created));
  return created;
}

MenuResult<core::TaxRate> update_tax_rate(db::WriteTransaction& tx, std::string_view id,
                                          const core::TaxRatePatch& patch,
                                          std::string_view staff_id) {
  KELPO_TRY_ASSIGN(auto found, find_tax_rate(tx, id));
  if (!found) return std::unexpected(MenuError::not_found("tax rate"));
  core::TaxRate rate = std::move(*found);
  const bool becomes_default = patch.is_default == true && !rate.is_default;
  if (becomes_default) KELPO_TRY(clear_default_tax_rate(tx));
  if (patch.name) rate.name = *patch.name;
  if (patch.rate_bp) rate.rate_bp = *patch.rate_bp;
  if (patch.sort) rate.sort = *patch.sort;
  // The default keeps its flag whatever the patch says: it moves only to another rate.
  rate.is_default = rate.is_default || becomes_default;
  KELPO_TRY(
      run(tx.query("UPDATE tax_rate SET name = ?, rate_bp = ?, is_default = ?, sort = ?"
                   " WHERE id = ?",
                   rate.name, rate.rate_bp, rate.is_default, rate.sort, rate.id)));
  KELPO_TRY(events::append_change(tx, EventType::TaxRateUpdated, rate.id, staff_id, rate));
  return rate;
}

MenuResult<void> archive_tax_rate(db::WriteTransaction& tx, std::string_view id,
                                  std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto found, find_tax_rate(tx, id));
  if (!found) return std::unexpected(MenuError::not_found("tax rate"));
  if (found->is_default) return std::unexpected(Kind::default_tax_rate);
  KELPO_TRY_ASSIGN(const auto products,
                   count(tx.query("SELECT COUNT(*) FROM product WHERE tax_rate_id = ? AND "
                                  "archived_at IS NULL",
                                  found->id)));
  if (products > 0) return std::unexpected(Kind::tax_rate_in_use);
  KELPO_TRY(run(tx.query("UPDATE tax_rate SET archived_at = ? WHERE id = ?", now_ms, found->id)));
  KELPO_TRY(events::append_change(tx, EventType::TaxRateArchived, found->id, staff_id));
  return {};
}

// ---- products

MenuResult<core::Product> create_product(db::WriteTransaction& tx, const core::ProductInput& input,
                                         std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto category,
                   categories::get(tx, categories::List::menu, input.category_id));
  if (!category) return std::unexpected(Kind::unknown_category);

  std::optional<std::string> tax_rate_id;
  if (input.tax_rate_id.is_absent()) {
    KELPO_TRY_ASSIGN(const auto rates, list_tax_rates(tx));
    for (const auto& rate : rates) {
      if (rate.is_default) tax_rate_id = rate.id;
    }
  } else if (input.tax_rate_id.has_value()) {
    KELPO_TRY_ASSIGN(const auto rate, find_tax_rate(tx, input.tax_rate_id.value()));
    if (!rate) return std::unexpected(Kind::unknown_tax_rate);
    tax_rate_id = rate->id;
  }

  KELPO_TRY_ASSIGN(const std::int64_t sort,
                   db::next_sort(tx, db::SortedWithin::products_of_category, category->id));
  const std::string id = core::id::new_id();
  KELPO_TRY(
      run(tx.query("INSERT INTO product (id, category_id, name, price_cents, tax_rate_id,"
                   " sku, barcode, available, sort, description, created_at, updated_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
                   id, category->id, input.name, input.price_cents, tax_rate_id, input.sku,
                   input.barcode, sort, input.description, now_ms, now_ms)));
  KELPO_TRY_ASSIGN(const auto recipe_id, create_product_recipe(tx, input.name, now_ms));
  if (recipe_id) {
    KELPO_TRY(run(tx.query("UPDATE product SET recipe_id = ? WHERE id = ?", *recipe_id, id)));
  }
  KELPO_TRY_ASSIGN(auto created, load_product(tx, id));
  if (!created) core::fault("product read back");
  KELPO_TRY(events::append_change(tx, EventType::ProductCreated, id, staff_id, *created));
  return std::move(*created);
}

MenuResult<core::Product> update_product(db::WriteTransaction& tx, std::string_view id,
                                         const core::ProductPatch& patch, std::string_view staff_id,
                                         std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto found, load_product(tx, id));
  if (!found) return std::unexpected(MenuError::not_found("product"));
  if (patch.category_id) {
    KELPO_TRY_ASSIGN(const auto category,
                     categories::get(tx, categories::List::menu, *patch.category_id));
    if (!category) return std::unexpected(Kind::unknown_category);
  }
  if (patch.tax_rate_id.has_value()) {
    KELPO_TRY_ASSIGN(const auto rate, find_tax_rate(tx, patch.tax_rate_id.value()));
    if (!rate) return std::unexpected(Kind::unknown_tax_rate);
  }
  if (patch.station_id.has_value()) KELPO_TRY(check_station(tx, patch.station_id.value()));

  core::Product p = std::move(*found);
  const EventType type = patch.available && *patch.available != p.available
                             ? EventType::ProductAvailability
                             : EventType::ProductUpdated;
  const std::string stored_name = p.name;
  const std::int64_t stored_price = p.price_cents;
  if (patch.category_id) p.category_id = *patch.category_id;
  if (patch.name) p.name = *patch.name;
  if (patch.price_cents) p.price_cents = *patch.price_cents;
  p.tax_rate_id = merged(patch.tax_rate_id, p.tax_rate_id);
  p.sku = merged(patch.sku, p.sku);
  p.barcode = merged(patch.barcode, p.barcode);
  if (patch.available) p.available = *patch.available;
  if (patch.sort) p.sort = *patch.sort;
  p.station_id = merged(patch.station_id, p.station_id);
  p.description = merged(patch.description, p.description);

  KELPO_TRY(
      run(tx.query("UPDATE product SET category_id = ?, name = ?, price_cents = ?,"
                   " tax_rate_id = ?, sku = ?, barcode = ?, available = ?, sort = ?,"
                   " station_id = ?, description = ?, updated_at = ? WHERE id = ?",
                   p.category_id, p.name, p.price_cents, p.tax_rate_id, p.sku, p.barcode,
                   p.available, p.sort, p.station_id, p.description, now_ms, p.id)));
  if (p.name != stored_name) {
    KELPO_TRY(run(tx.query(
        "UPDATE recipe SET name = ? WHERE id = (SELECT recipe_id FROM product WHERE id = ?)",
        p.name, p.id)));
  }
  if (p.price_cents != stored_price) {
    // Only the first live size follows the product's price; a size without its own price row
    // costs `price_cents` already.
    KELPO_TRY(run(tx.query(
        "UPDATE product_size_price SET price_cents = ? WHERE product_id = ? AND size_id = ("
        "SELECT s.id FROM recipe_size s JOIN product p ON p.recipe_id = s.recipe_id"
        " WHERE p.id = ? AND s.archived_at IS NULL ORDER BY s.sort, s.rowid LIMIT 1)",
        p.price_cents, p.id, p.id)));
  }
  KELPO_TRY_ASSIGN(auto updated, load_product(tx, p.id));
  if (!updated) core::fault("product read back");
  KELPO_TRY(events::append_change(tx, type, updated->id, staff_id, *updated));
  return std::move(*updated);
}

MenuResult<void> archive_product(db::WriteTransaction& tx, std::string_view id,
                                 std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto found, load_product(tx, id));
  if (!found) return std::unexpected(MenuError::not_found("product"));
  KELPO_TRY(run(tx.query("UPDATE product SET archived_at = ?, updated_at = ? WHERE id = ?", now_ms,
                         now_ms, found->id)));
  KELPO_TRY(run(tx.query(
      "UPDATE recipe SET archived_at = ? WHERE id = (SELECT recipe_id FROM product WHERE id = ?)",
      now_ms, found->id)));
  KELPO_TRY(events::append_change(tx, EventType::ProductArchived, found->id, staff_id));
  return {};
}

}  // namespace kelpo::store::menu
