#include "store/categories.hpp"

#include <utility>

#include "core/id.hpp"
#include "core/menu/rules.hpp"
#include "store/change_event.hpp"
#include "store/db/table.hpp"
#include "store/event_types.hpp"
#include "store/kitchen/stations.hpp"
#include "store/rows/inventory.hpp"
#include "store/rows/menu.hpp"
#include "store/try.hpp"

namespace kelpo::store::categories {
namespace {

using Kind = CategoryError::Kind;

enum class ArchiveRule {
  refused_while_products_live,  // ?1 the category: its live products, which must be none
  uncategorises_ingredients,    // ?1 the moment, ?2 the category
};

// What tells one list from the other: its table's statements, its events and its archive rule.
// Every statement is fixed text, so no caller ever chooses SQL.
struct ListRules {
  db::SortedList sorted;
  std::string_view insert;        // ?1 id, ?2 name, ?3 colour, ?4 sort, ?5 created_at
  std::string_view update;        // name, colour, sort, [work area,] id
  std::string_view set_archived;  // ?1 archived_at, ?2 id
  ArchiveRule archive_rule;
  std::string_view archive_rule_sql;
  EventType created;
  EventType updated;
  EventType archived;
  bool has_work_area;
};

constexpr ListRules kMenu{
    .sorted = db::SortedList::menu_categories,
    .insert = "INSERT INTO category (id, name, color, sort, created_at) VALUES (?, ?, ?, ?, ?)",
    .update = "UPDATE category SET name = ?, color = ?, sort = ?, station_id = ? WHERE id = ?",
    .set_archived = "UPDATE category SET archived_at = ? WHERE id = ?",
    .archive_rule = ArchiveRule::refused_while_products_live,
    .archive_rule_sql =
        "SELECT COUNT(*) FROM product WHERE category_id = ? AND archived_at IS NULL",
    .created = EventType::CategoryCreated,
    .updated = EventType::CategoryUpdated,
    .archived = EventType::CategoryArchived,
    .has_work_area = true,
};

constexpr ListRules kIngredients{
    .sorted = db::SortedList::ingredient_categories,
    .insert =
        "INSERT INTO ingredient_category (id, name, color, sort, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
    .update = "UPDATE ingredient_category SET name = ?, color = ?, sort = ? WHERE id = ?",
    .set_archived = "UPDATE ingredient_category SET archived_at = ? WHERE id = ?",
    .archive_rule = ArchiveRule::uncategorises_ingredients,
    .archive_rule_sql =
        "UPDATE ingredient SET category_id = NULL, updated_at = ? WHERE category_id = ?",
    .created = EventType::IngredientCategoryCreated,
    .updated = EventType::IngredientCategoryUpdated,
    .archived = EventType::IngredientCategoryArchived,
    .has_work_area = false,
};

const ListRules& rules_of(List list) { return list == List::menu ? kMenu : kIngredients; }

template <class Row>
StoreResult<std::vector<core::Category>> read_all(db::Connection& connection,
                                                  std::string_view sql) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(sql).fetch_all<Row>());
  std::vector<core::Category> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.category));
  return out;
}

template <class Row>
StoreResult<std::optional<core::Category>> read_one(db::Connection& connection,
                                                    std::string_view sql, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(sql, id).fetch_optional<Row>());
  if (!row) return std::nullopt;
  return std::move(row->category);
}

CategoryResult<core::Category> must_get(db::Connection& connection, List list,
                                        std::string_view id) {
  KELPO_TRY_ASSIGN(auto found, get(connection, list, id));
  if (!found) return std::unexpected(Kind::not_found);
  return std::move(*found);
}

// The stored work area after a clearable member: absent keeps, null clears, an id sets it once
// a live work area has it.
CategoryResult<void> merge_work_area(db::Connection& connection,
                                     const core::json::Patch<std::string>& patch,
                                     std::optional<std::string>& stored) {
  if (patch.is_absent()) return {};
  if (patch.has_value()) {
    KELPO_TRY_ASSIGN(const bool found, stations::exists(connection, patch.value()));
    if (!found) return std::unexpected(Kind::unknown_station);
  }
  stored = patch.as_optional();
  return {};
}

}  // namespace

StoreResult<std::vector<core::Category>> list(db::Connection& connection, List list) {
  if (list == List::menu) return read_all<CategoryRow>(connection, menu::kCategoryList);
  return read_all<IngredientCategoryRow>(connection, inventory::kIngredientCategoryList);
}

StoreResult<std::optional<core::Category>> get(db::Connection& connection, List list,
                                               std::string_view id) {
  if (list == List::menu) return read_one<CategoryRow>(connection, menu::kCategoryById, id);
  return read_one<IngredientCategoryRow>(connection, inventory::kIngredientCategoryById, id);
}

StoreResult<core::Category> create(db::WriteTransaction& tx, List list,
                                   const core::CategoryInput& input, std::string_view staff_id,
                                   std::int64_t now_ms) {
  const ListRules& s = rules_of(list);
  core::Category made{.id = core::id::new_id(),
                      .name = input.name,
                      .color = input.color.value_or(std::string(core::menu::kDefaultColor))};
  KELPO_TRY_ASSIGN(made.sort, db::next_sort(tx, s.sorted));
  KELPO_TRY(tx.query(s.insert, made.id, made.name, made.color, made.sort, now_ms).execute());
  KELPO_TRY(events::append_change(tx, s.created, made.id, staff_id, made));
  return made;
}

CategoryResult<core::Category> update(db::WriteTransaction& tx, List list, std::string_view id,
                                      const core::CategoryPatch& patch, std::string_view staff_id) {
  const ListRules& s = rules_of(list);
  KELPO_TRY_ASSIGN(core::Category merged, must_get(tx, list, id));
  if (s.has_work_area) KELPO_TRY(merge_work_area(tx, patch.station_id, merged.station_id));
  if (patch.name) merged.name = *patch.name;
  if (patch.color) merged.color = *patch.color;
  if (patch.sort) merged.sort = *patch.sort;
  if (s.has_work_area) {
    KELPO_TRY(
        tx.query(s.update, merged.name, merged.color, merged.sort, merged.station_id, merged.id)
            .execute());
  } else {
    KELPO_TRY(tx.query(s.update, merged.name, merged.color, merged.sort, merged.id).execute());
  }
  KELPO_TRY(events::append_change(tx, s.updated, merged.id, staff_id, merged));
  return merged;
}

CategoryResult<void> archive(db::WriteTransaction& tx, List list, std::string_view id,
                             std::string_view staff_id, std::int64_t now_ms) {
  const ListRules& s = rules_of(list);
  KELPO_TRY_ASSIGN(const core::Category found, must_get(tx, list, id));
  switch (s.archive_rule) {
    case ArchiveRule::refused_while_products_live: {
      KELPO_TRY_ASSIGN(const std::int64_t products,
                       tx.query(s.archive_rule_sql, found.id).fetch_scalar<std::int64_t>());
      if (products > 0) return std::unexpected(Kind::not_empty);
      break;
    }
    case ArchiveRule::uncategorises_ingredients:
      KELPO_TRY(tx.query(s.archive_rule_sql, now_ms, found.id).execute());
      break;
  }
  KELPO_TRY(tx.query(s.set_archived, now_ms, found.id).execute());
  // No longer live: the event names the category only.
  KELPO_TRY(events::append_change(tx, s.archived, found.id, staff_id));
  return {};
}

}  // namespace kelpo::store::categories
