#include "store/payments/voids.hpp"

#include <string>
#include <vector>

#include "core/id.hpp"
#include "store/inventory/stock.hpp"
#include "store/inventory/stock_batch.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::store::voids {
namespace {

struct VoidedItem {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::int64_t> stock_deducted_at;
  std::optional<std::string> recipe_size_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("product_id", r.product_id);
    visit("quantity", r.quantity);
    visit("stock_deducted_at", r.stock_deducted_at);
    visit("recipe_size_id", r.recipe_size_id);
  }
};

struct SaleTaken {
  std::string ingredient_id;
  std::int64_t qty_milli = 0;  // the positive amount the item's sale took

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("ingredient_id", r.ingredient_id);
    visit("qty_milli", r.qty_milli);
  }
};

struct Planned {
  std::string ingredient_id;
  std::int64_t delta_milli = 0;
  core::MovementReason reason = core::MovementReason::Waste;
};

StoreResult<std::vector<Planned>> plan(db::WriteTransaction& tx, std::string_view item_id,
                                       const VoidedItem& item, bool was_made,
                                       const core::InventorySettings& settings,
                                       std::int64_t now_ms) {
  std::vector<Planned> out;
  if (item.stock_deducted_at) {
    // Give back what the sale took, not what the recipe says now: it may have changed since.
    KELPO_TRY_ASSIGN(const auto taken,
                     tx.query("SELECT ingredient_id, -SUM(delta_milli) AS qty_milli\n"
                              "  FROM inventory_movement\n"
                              " WHERE order_item_id = ? AND reason = 'sale'\n"
                              " GROUP BY ingredient_id ORDER BY ingredient_id",
                              item_id)
                         .fetch_all<SaleTaken>());
    for (const auto& t : taken) {
      out.push_back({t.ingredient_id, t.qty_milli, core::MovementReason::VoidReturn});
      if (was_made) out.push_back({t.ingredient_id, -t.qty_milli, core::MovementReason::Waste});
    }
    return out;
  }
  if (!was_made || !settings.enabled) return out;
  KELPO_TRY_ASSIGN(const auto marked,
                   tx.query("UPDATE order_item SET stock_deducted_at = ? WHERE id = ? AND "
                            "stock_deducted_at IS NULL",
                            now_ms, item_id)
                       .execute());
  if (marked != 1) return out;
  // A made line that was never deducted is wasted by the same usage a sale would have booked.
  KELPO_TRY_ASSIGN(const auto usage,
                   stock::item_usage(tx, {.id = std::string(item_id),
                                          .product_id = item.product_id,
                                          .quantity = item.quantity,
                                          .recipe_size_id = item.recipe_size_id}));
  for (const auto& [ingredient, qty] : usage) {
    out.push_back({ingredient, -qty, core::MovementReason::Waste});
  }
  return out;
}

}  // namespace

StoreResult<void> void_item_stock(db::WriteTransaction& tx, std::string_view item_id, bool was_made,
                                  std::optional<std::string_view> staff_id,
                                  const core::InventorySettings& settings, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto item,
                   tx.query("SELECT product_id, quantity, stock_deducted_at, recipe_size_id "
                            "FROM order_item WHERE id = ?",
                            item_id)
                       .fetch_optional<VoidedItem>());
  if (!item) return {};
  KELPO_TRY_ASSIGN(const auto planned, plan(tx, item_id, *item, was_made, settings, now_ms));

  // The batch reads each live ingredient once as it was before this void, however many
  // movements name it, and prices them at its cost.
  inventory::StockBatch batch(tx, staff_id, now_ms);
  for (const auto& movement : planned) {
    KELPO_TRY(batch.move({.ingredient_id = movement.ingredient_id,
                          .delta_milli = movement.delta_milli,
                          .reason = movement.reason,
                          .order_item_id = item_id,
                          .note = "void"}));
  }
  return batch.finish([](const core::Ingredient&) -> StoreResult<void> { return {}; });
}

StoreResult<void> void_item(db::WriteTransaction& tx, std::string_view item_id,
                            std::string_view reason, bool was_made,
                            std::optional<std::string_view> staff_id, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto settings, inventory::settings(tx));
  KELPO_TRY(void_item_stock(tx, item_id, was_made, staff_id, settings, now_ms));
  KELPO_TRY(tx.query("UPDATE order_item SET voided_at = ?, void_reason = ?, void_was_made = ?,\n"
                     "    voided_by = ? WHERE id = ?",
                     now_ms, reason, was_made, staff_id, item_id)
                .execute());
  return {};
}

}  // namespace kelpo::store::voids
