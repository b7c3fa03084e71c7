#include "store/inventory/ledger.hpp"

#include <string>
#include <utility>

#include "core/enums.hpp"
#include "core/fault.hpp"
#include "core/id.hpp"
#include "core/inventory/cost.hpp"
#include "store/change_event.hpp"
#include "store/event_types.hpp"
#include "store/inventory/ingredients.hpp"
#include "store/inventory/stock_batch.hpp"
#include "store/rows/inventory.hpp"
#include "store/try.hpp"

namespace kelpo::store::inventory {
namespace {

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
  for (auto& row : rows) out.push_back(std::move(row).record());
  return out;
}

}  // namespace kelpo::store::inventory
