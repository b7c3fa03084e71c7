#include "store/inventory/stock_batch.hpp"

#include <utility>

#include "store/inventory/ingredients.hpp"

namespace kelpo::store::inventory {

StoreResult<const core::Ingredient*> StockBatch::before(std::string_view ingredient_id) {
  auto found = touched_.find(ingredient_id);
  if (found == touched_.end()) {
    KELPO_TRY_ASSIGN(auto live, get_ingredient(tx_, ingredient_id));
    if (!live) return nullptr;
    found = touched_.emplace(std::string(ingredient_id), std::move(*live)).first;
  }
  return &found->second;
}

StoreResult<void> StockBatch::move(const BatchMovement& movement) {
  KELPO_TRY_ASSIGN(const core::Ingredient* const before_move, before(movement.ingredient_id));
  std::optional<std::int64_t> cost;
  if (before_move) cost = before_move->cost_microcents;
  return move_at(movement, cost);
}

StoreResult<void> StockBatch::move_at(const BatchMovement& movement,
                                      std::optional<std::int64_t> unit_cost_microcents) {
  KELPO_TRY(record_movement(tx_,
                            {.ingredient_id = movement.ingredient_id,
                             .delta_milli = movement.delta_milli,
                             .reason = movement.reason,
                             .unit_cost_microcents = unit_cost_microcents,
                             .order_item_id = movement.order_item_id,
                             .staff_id = staff_id_,
                             .note = movement.note},
                            now_ms_));
  return {};
}

}  // namespace kelpo::store::inventory
