#include "store/inventory/ingredient_categories.hpp"

#include <utility>

#include "store/categories.hpp"

namespace kelpo::store::inventory {
namespace {

InventoryError category_error(const categories::CategoryError& e) {
  if (e.kind() == categories::CategoryErrorKind::store) return *e.store();
  // A stock category has neither products nor a work area: it is only ever not found.
  return InventoryError::Kind::category_not_found;
}

}  // namespace

StoreResult<std::vector<core::Category>> list_categories(db::Connection& connection) {
  return categories::list(connection, categories::List::ingredients);
}

StoreResult<std::optional<core::Category>> get_category(db::Connection& connection,
                                                        std::string_view id) {
  return categories::get(connection, categories::List::ingredients, id);
}

InventoryResult<core::Category> create_category(db::WriteTransaction& tx,
                                                const core::CategoryInput& input,
                                                std::string_view staff_id, std::int64_t now_ms) {
  return categories::create(tx, categories::List::ingredients, input, staff_id, now_ms);
}

InventoryResult<core::Category> update_category(db::WriteTransaction& tx, std::string_view id,
                                                const core::CategoryPatch& patch,
                                                std::string_view staff_id) {
  auto updated = categories::update(tx, categories::List::ingredients, id, patch, staff_id);
  if (!updated) return std::unexpected(category_error(updated.error()));
  return std::move(*updated);
}

InventoryResult<void> archive_category(db::WriteTransaction& tx, std::string_view id,
                                       std::string_view staff_id, std::int64_t now_ms) {
  auto archived = categories::archive(tx, categories::List::ingredients, id, staff_id, now_ms);
  if (!archived) return std::unexpected(category_error(archived.error()));
  return {};
}

}  // namespace kelpo::store::inventory
