#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/inventory/shortage.hpp"
#include "core/recipe/loaded.hpp"
#include "core/recipe/stock.hpp"
#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// What sold order lines take from stock: the lines that still owe it, what each needs by its
// product's current recipe, the shortages a sale would cause, the deduction itself and the
// automatic unavailability of products whose ingredient ran out. Reads take any connection (the
// sale's own transaction, to see its writes and to check exactly what it will deduct); writes
// take the caller's write transaction, append their events there and never commit it.
namespace kelpo::store::stock {

using core::recipe::StockNeed;

// An order line that still owes its stock: neither deducted nor voided.
struct PendingItem {
  std::string id;
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::string> recipe_size_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("product_id", r.product_id);
    visit("quantity", r.quantity);
    visit("recipe_size_id", r.recipe_size_id);
  }
};

// The recipes a sale's lines consume by, each product's read once: a step that checks its
// shortages and then deducts reads every line's usage twice, and a recipe is most of that read.
// Recipes are the menu's, never the order's, so a caller may read them on a read connection
// before its write transaction begins (`read`) and the writer's hold then reads none; a product
// not read yet is read on the connection of the lookup. A recipe changed in between is consumed
// as it was read, as if the sale had come a moment earlier. One thread uses it.
//
// It also keeps what each line owes as the sale's stock check found it inside the write
// transaction, so that the deduction later in that same transaction reads no line twice. Only
// the check's own call (`needed_for_items` on a write transaction) notes lines: a line's state
// read before the write is never taken for its state inside it.
class RecipeBook {
 public:
  // A line that still owes its stock and what it owes.
  struct OwedLine {
    PendingItem item;
    StockNeed need;
  };

  // Reads the recipes of the products of the order's lines that still owe their stock, those
  // not read yet.
  StoreResult<void> read_for_order(db::Connection& connection, std::string_view order_id);
  // The product's recipe whatever the product's own state (none without a live one).
  StoreResult<const std::optional<core::LoadedRecipe>*> of(db::Connection& connection,
                                                           std::string_view product_id);

  // The line as the check found it (an empty optional: it owed nothing), or null when the
  // check did not look at it.
  const std::optional<OwedLine>* owed(std::string_view item_id) const;
  void note_owed(std::string item_id, std::optional<OwedLine> line);

 private:
  std::map<std::string, std::optional<core::LoadedRecipe>, std::less<>> by_product_;
  std::map<std::string, std::optional<OwedLine>, std::less<>> owed_;
};

// The line, or none when no line has the id, it is voided or its stock is already deducted.
StoreResult<std::optional<PendingItem>> pending_item(db::Connection& connection,
                                                     std::string_view item_id);

// What the line takes, by its product's current recipe in the line's size (the first live size
// when that one is gone), with the line's picks and changes. Empty for a product without a live
// recipe or size. The recipe comes from `recipes` when given.
StoreResult<StockNeed> item_usage(db::Connection& connection, const PendingItem& item,
                                  RecipeBook* recipes = nullptr);

// The sum of what the listed lines still owe; finished or unknown ids count for nothing.
StoreResult<StockNeed> needed_for_items(db::Connection& connection,
                                        std::span<const std::string> item_ids,
                                        RecipeBook* recipes = nullptr);
// The same inside the sale's write transaction, noting each line in `recipes` for the deduction
// that follows in `tx` (deduct_item with the same book).
StoreResult<StockNeed> needed_for_items(db::WriteTransaction& tx,
                                        std::span<const std::string> item_ids, RecipeBook& recipes);

// Every live ingredient that `need` would take below zero, in ingredient id order, whatever its
// policy. A need equal to the stock on hand is no shortage.
StoreResult<std::vector<core::Shortage>> shortages(db::Connection& connection,
                                                   const StockNeed& need,
                                                   const core::InventorySettings& settings);

// Deducts the stock the listed lines still owe, once per line (guarded by `stock_deducted_at IS
// NULL`): one `sale` movement per ingredient of each line, then per touched ingredient one
// `inventory.updated` (and `inventory.low_stock` when it has just crossed its level), then the
// automatic unavailability of products for each ingredient at or below 0. With stock tracking
// off the lines are only marked. Answers the products made unavailable, in that order. Never
// refuses a sale: stock may go negative. Recipes come from `recipes` when given, and so do the
// lines its check noted in this transaction.
StoreResult<std::vector<std::string>> deduct_item(db::WriteTransaction& tx,
                                                  std::span<const std::string> item_ids,
                                                  const core::InventorySettings& settings,
                                                  std::optional<std::string_view> staff_id,
                                                  std::int64_t now_ms,
                                                  RecipeBook* recipes = nullptr);

// The live products on sale that can no longer be made now that `ingredient_id` ran out. Reads.
StoreResult<std::vector<std::string>> products_to_86(db::Connection& connection,
                                                     std::string_view ingredient_id);

// Takes those products off sale, each with its `product.availability` event (reason "auto_86"),
// and answers their ids.
StoreResult<std::vector<std::string>> auto_86(db::WriteTransaction& tx,
                                              std::string_view ingredient_id,
                                              std::optional<std::string_view> staff_id,
                                              std::int64_t now_ms);

}  // namespace kelpo::store::stock
