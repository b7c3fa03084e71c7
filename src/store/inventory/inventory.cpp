#include "store/inventory/inventory.hpp"

#include <utility>

#include "core/enums.hpp"
#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/inventory/cost.hpp"
#include "core/json/write.hpp"
#include "store/categories.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/inventory/stock_batch.hpp"
#include "store/settings.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::store::inventory {
namespace {

using core::json::Json;

constexpr std::string_view kDefaultNote = "opening stock";

core::Ingredient from_row(IngredientRow row) {
  return core::Ingredient{
      .id = std::move(row.id),
      .name = std::move(row.name),
      .category_id = std::move(row.category_id),
      // The table's CHECK holds the unit and policy texts; "pc" stands in for the impossible.
      .base_unit = core::read_stored<core::BaseUnit>(row.base_unit),
      .on_hand_milli = row.on_hand_milli,
      .low_stock_milli = row.low_stock_milli,
      .cost_microcents = row.cost_microcents,
      .purchase_unit = std::move(row.purchase_unit),
      .purchase_factor_milli = row.purchase_factor_milli,
      .auto86 = row.auto_86,
      .stock_policy =
          row.stock_policy ? core::parse<core::StockPolicy>(*row.stock_policy) : std::nullopt,
  };
}

InventoryError category_error(const categories::CategoryError& e) {
  if (e.kind() == categories::CategoryErrorKind::store) return *e.store();
  // A stock category has neither products nor a work area: it is only ever not found.
  return InventoryError::Kind::category_not_found;
}

std::optional<std::string_view> policy_text(const std::optional<core::StockPolicy>& policy) {
  if (!policy) return std::nullopt;
  return core::to_text(*policy);
}

InventoryResult<void> check_category(db::Connection& connection,
                                     const std::optional<std::string>& category_id) {
  if (!category_id) return {};
  KELPO_TRY_ASSIGN(auto found, get_category(connection, *category_id));
  if (!found) return std::unexpected(InventoryError(InventoryError::Kind::unknown_category));
  return {};
}

bool is_low(const core::Ingredient& i) {
  return i.low_stock_milli && i.on_hand_milli <= *i.low_stock_milli;
}

// Runs a manual batch line by line, each line a stock batch of its own: a line reads the
// ingredient as the lines before it left it (the shift close may name one ingredient twice, and
// the last count then wins) and writes its own stock events. `move_line(batch, before, line)`
// writes the line's movement, if any. Answers the ingredients in line order.
template <class Line, class MoveLine>
InventoryResult<std::vector<core::Ingredient>> line_by_line(
    db::WriteTransaction& tx, const std::vector<Line>& lines,
    std::optional<std::string_view> staff_id, std::int64_t now_ms, MoveLine move_line) {
  std::vector<core::Ingredient> out;
  for (const Line& line : lines) {
    StockBatch batch(tx, staff_id, now_ms);
    KELPO_TRY_ASSIGN(const core::Ingredient* const before, batch.before(line.ingredient_id));
    if (!before) return std::unexpected(InventoryError(InventoryError::Kind::not_found));
    KELPO_TRY(move_line(batch, *before, line));
    KELPO_TRY(batch.finish([&](const core::Ingredient& after) -> StoreResult<void> {
      out.push_back(after);
      return {};
    }));
  }
  return out;
}

}  // namespace

StoreResult<std::vector<core::Ingredient>> list_ingredients(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kIngredientList).fetch_all<IngredientRow>());
  std::vector<core::Ingredient> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(from_row(std::move(row)));
  return out;
}

StoreResult<std::optional<core::Ingredient>> get_ingredient(db::Connection& connection,
                                                            std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kIngredientById, id).fetch_optional<IngredientRow>());
  if (!row) return std::optional<core::Ingredient>();
  return std::optional<core::Ingredient>(from_row(std::move(*row)));
}

InventoryResult<core::Ingredient> require_ingredient(db::Connection& connection,
                                                     std::string_view id) {
  KELPO_TRY_ASSIGN(auto found, get_ingredient(connection, id));
  if (!found) return std::unexpected(InventoryError(InventoryError::Kind::not_found));
  return std::move(*found);
}

InventoryResult<core::Ingredient> create_ingredient(db::WriteTransaction& tx,
                                                    const core::IngredientInput& input,
                                                    std::string_view staff_id,
                                                    std::int64_t now_ms) {
  KELPO_TRY(check_category(tx, input.category_id));
  const std::string id = core::id::new_id();
  std::optional<std::int64_t> auto86;
  if (input.auto86) auto86 = *input.auto86 ? 1 : 0;
  KELPO_TRY(tx.query("INSERT INTO ingredient (id, name, category_id, base_unit, low_stock_milli, "
                     "cost_microcents,\n purchase_unit, purchase_factor_milli, auto_86, "
                     "stock_policy, created_at, updated_at)\n"
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, input.name, input.category_id, core::inventory::unit_text(input.base_unit),
                     input.low_stock_milli, input.cost_microcents, input.purchase_unit,
                     input.purchase_factor_milli, auto86, policy_text(input.stock_policy), now_ms,
                     now_ms)
                .execute());
  if (input.initial_stock_milli != 0) {
    KELPO_TRY(record_movement(tx,
                              {.ingredient_id = id,
                               .delta_milli = input.initial_stock_milli,
                               .reason = core::MovementReason::Count,
                               .unit_cost_microcents = input.cost_microcents,
                               .staff_id = staff_id,
                               .note = kDefaultNote},
                              now_ms));
  }
  KELPO_TRY_ASSIGN(auto made, require_ingredient(tx, id));
  KELPO_TRY(events::append_change(tx, EventType::IngredientCreated, made.id, staff_id, made));
  return made;
}

InventoryResult<core::Ingredient> update_ingredient(db::WriteTransaction& tx, std::string_view id,
                                                    const core::IngredientPatch& patch,
                                                    std::string_view staff_id,
                                                    std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(core::Ingredient merged, require_ingredient(tx, id));
  if (patch.category_id.present()) KELPO_TRY(check_category(tx, patch.category_id.as_optional()));
  if (patch.name) merged.name = *patch.name;
  if (patch.cost_microcents) merged.cost_microcents = *patch.cost_microcents;
  if (patch.category_id.present()) merged.category_id = patch.category_id.as_optional();
  if (patch.low_stock_milli.present()) merged.low_stock_milli = patch.low_stock_milli.as_optional();
  if (patch.purchase_unit.present()) merged.purchase_unit = patch.purchase_unit.as_optional();
  if (patch.purchase_factor_milli.present()) {
    merged.purchase_factor_milli = patch.purchase_factor_milli.as_optional();
  }
  if (patch.auto86.present()) merged.auto86 = patch.auto86.as_optional();
  if (patch.stock_policy.present()) merged.stock_policy = patch.stock_policy.as_optional();

  std::optional<std::int64_t> auto86;
  if (merged.auto86) auto86 = *merged.auto86 ? 1 : 0;
  KELPO_TRY(tx.query("UPDATE ingredient SET name = ?, category_id = ?, low_stock_milli = ?, "
                     "cost_microcents = ?,\n purchase_unit = ?, purchase_factor_milli = ?, "
                     "auto_86 = ?, stock_policy = ?, updated_at = ?\n WHERE id = ?",
                     merged.name, merged.category_id, merged.low_stock_milli,
                     merged.cost_microcents, merged.purchase_unit, merged.purchase_factor_milli,
                     auto86, policy_text(merged.stock_policy), now_ms, id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::IngredientUpdated, merged.id, staff_id, merged));
  return merged;
}

InventoryResult<void> archive_ingredient(db::WriteTransaction& tx, std::string_view id,
                                         std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY(require_ingredient(tx, id));
  KELPO_TRY_ASSIGN(const std::int64_t uses,
                   tx.query("SELECT COUNT(*) FROM recipe_line l JOIN recipe r ON r.id = "
                            "l.recipe_id\n WHERE l.ingredient_id = ?1 AND l.archived_at IS NULL "
                            "AND r.archived_at IS NULL",
                            id)
                       .fetch_scalar<std::int64_t>());
  if (uses > 0) return std::unexpected(InventoryError(InventoryError::Kind::in_use));
  KELPO_TRY(tx.query("UPDATE ingredient SET archived_at = ?, updated_at = ? WHERE id = ?", now_ms,
                     now_ms, id)
                .execute());
  KELPO_TRY(events::append_change(tx, EventType::IngredientArchived, id, staff_id));
  return {};
}

StoreResult<std::int64_t> record_movement(db::WriteTransaction& tx, const NewMovement& movement,
                                          std::int64_t now_ms) {
  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO inventory_movement (id, ingredient_id, delta_milli, reason, "
                     "unit_cost_microcents,\n order_item_id, staff_id, note, created_at)\n"
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, movement.ingredient_id, movement.delta_milli,
                     core::to_text(movement.reason), movement.unit_cost_microcents,
                     movement.order_item_id, movement.staff_id, movement.note, now_ms)
                .execute());
  // The database adds the delta itself, so no concurrent writer's change is lost; an integer
  // overflow there turns into a REAL that the STRICT column refuses, failing this statement.
  return tx
      .query(
          "UPDATE ingredient SET on_hand_milli = on_hand_milli + ?, updated_at = ? "
          "WHERE id = ? RETURNING on_hand_milli",
          movement.delta_milli, now_ms, movement.ingredient_id)
      .fetch_scalar<std::int64_t>();
}

StoreResult<core::Ingredient> emit_stock_events(db::WriteTransaction& tx,
                                                const core::Ingredient& before,
                                                std::optional<std::string_view> staff_id) {
  KELPO_TRY_ASSIGN(auto after, get_ingredient(tx, before.id));
  // The caller read it live in this very transaction.
  if (!after) core::fault("ingredient " + before.id + " vanished inside its own transaction");
  KELPO_TRY(events::append_change(tx, EventType::InventoryUpdated, after->id, staff_id, *after));
  if (is_low(*after) && !is_low(before)) {
    KELPO_TRY(events::append_change(tx, EventType::InventoryLowStock, after->id, staff_id, *after));
  }
  return std::move(*after);
}

InventoryResult<std::vector<core::Ingredient>> receive_purchase(db::WriteTransaction& tx,
                                                                const core::PurchaseInput& input,
                                                                std::string_view staff_id,
                                                                std::int64_t now_ms) {
  return line_by_line(
      tx, input.lines, staff_id, now_ms,
      [&](StockBatch& batch, const core::Ingredient& before,
          const core::PurchaseLine& line) -> StoreResult<void> {
        std::optional<std::int64_t> unit_cost;
        if (line.total_cost_cents) {
          unit_cost = core::inventory::unit_cost_microcents(*line.total_cost_cents, line.qty_milli);
          const std::int64_t cost = core::inventory::weighted_average_cost(
              before.on_hand_milli, before.cost_microcents, line.qty_milli, *unit_cost);
          KELPO_TRY(tx.query("UPDATE ingredient SET cost_microcents = ? WHERE id = ?", cost,
                             line.ingredient_id)
                        .execute());
        }
        return batch.move_at({.ingredient_id = line.ingredient_id,
                              .delta_milli = line.qty_milli,
                              .reason = core::MovementReason::Purchase,
                              .note = input.note},
                             unit_cost);
      });
}

InventoryResult<std::vector<core::Ingredient>> record_counts(
    db::WriteTransaction& tx, const core::CountInput& input,
    std::optional<std::string_view> staff_id, std::int64_t now_ms) {
  return line_by_line(
      tx, input.lines, staff_id, now_ms,
      [&](StockBatch& batch, const core::Ingredient& before,
          const core::CountLine& line) -> StoreResult<void> {
        // Both sides lie within the 64-bit range and a count is never negative, so the
        // difference fits unless the stored stock is beyond any quantity a request can carry.
        std::int64_t delta = 0;
        if (__builtin_sub_overflow(line.counted_milli, before.on_hand_milli, &delta)) {
          core::fault("count of " + before.id + " leaves the quantity range");
        }
        if (delta == 0) return {};
        return batch.move({.ingredient_id = line.ingredient_id,
                           .delta_milli = delta,
                           .reason = core::MovementReason::Count,
                           .note = input.note});
      });
}

InventoryResult<std::vector<core::Ingredient>> record_waste(db::WriteTransaction& tx,
                                                            const core::WasteInput& input,
                                                            std::string_view staff_id,
                                                            std::int64_t now_ms) {
  return line_by_line(tx, input.lines, staff_id, now_ms,
                      [&](StockBatch& batch, const core::Ingredient&,
                          const core::WasteLine& line) -> StoreResult<void> {
                        return batch.move({.ingredient_id = line.ingredient_id,
                                           .delta_milli = -line.qty_milli,
                                           .reason = core::MovementReason::Waste,
                                           .note = input.reason});
                      });
}

StoreResult<std::vector<core::MovementView>> list_movements(
    db::Connection& connection, std::optional<std::string_view> ingredient_id,
    const MovementBound& bound, std::int64_t limit) {
  KELPO_TRY_ASSIGN(
      auto rows,
      connection.query(kMovementPage, ingredient_id, bound.before, bound.before_id, limit)
          .fetch_all<MovementRow>());
  std::vector<core::MovementView> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    out.push_back(core::MovementView{
        .id = std::move(row.id),
        .ingredient_id = std::move(row.ingredient_id),
        .ingredient_name = std::move(row.ingredient_name),
        .base_unit = core::read_stored<core::BaseUnit>(row.base_unit),
        .delta_milli = row.delta_milli,
        .reason = core::parse<core::MovementReason>(row.reason)
                      .value_or(core::MovementReason::Adjustment),
        .unit_cost_microcents = row.unit_cost_microcents,
        .order_item_id = std::move(row.order_item_id),
        .staff_name = std::move(row.staff_name),
        .note = std::move(row.note),
        .created_at = row.created_at,
    });
  }
  return out;
}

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

StoreResult<core::InventorySettings> update_settings(db::WriteTransaction& tx,
                                                     const core::InventorySettingsPatch& patch,
                                                     std::string_view staff_id) {
  KELPO_TRY_ASSIGN(auto current, settings(tx));
  const core::InventorySettings merged = core::merge(std::move(current), patch);
  const Json value = core::json::to_json(merged);
  KELPO_TRY(store::settings::set(tx, store::settings::kInventory, value));
  KELPO_TRY(events::append(tx, {.type = EventType::SettingsInventory,
                                .entity_id = store::settings::kInventory,
                                .payload = value,
                                .staff_id = staff_id}));
  return merged;
}

}  // namespace kelpo::store::inventory
