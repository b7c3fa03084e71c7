#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/inventory/records.hpp"
#include "store/db/transaction.hpp"
#include "store/inventory/errors.hpp"
#include "store/store_error.hpp"

// The stock ledger: every change of an ingredient's stock is a movement row. Stock moves only
// through `record_movement`, whose increment is one UPDATE evaluated by the database, so
// concurrent writers never lose a delta. Reads take any connection; writes take the caller's
// write transaction, append their events there and never commit.
namespace kelpo::store::inventory {

struct NewMovement {
  std::string_view ingredient_id;
  std::int64_t delta_milli = 0;
  core::MovementReason reason = core::MovementReason::Adjustment;
  std::optional<std::int64_t> unit_cost_microcents;
  std::optional<std::string_view> order_item_id;
  std::optional<std::string_view> staff_id;
  std::optional<std::string_view> note;
};

// Writes the movement row and moves the ingredient's cached stock by its delta; answers the new
// on-hand. Checks neither sign, size nor policy: that is the caller's business. A sum that
// would leave the 64-bit range fails the statement (a store error) instead of wrapping.
StoreResult<std::int64_t> record_movement(db::WriteTransaction& tx, const NewMovement& movement,
                                          std::int64_t now_ms);

// After one or more movements of `before` (read live in this transaction): `inventory.updated`
// always, and `inventory.low_stock` when the stock has just come down to or below its level
// from above it (or from having no level). Answers the ingredient as it now is.
StoreResult<core::Ingredient> emit_stock_events(db::WriteTransaction& tx,
                                                const core::Ingredient& before,
                                                std::optional<std::string_view> staff_id);

// The three manual batches, all lines or none (the caller drops the transaction on an error).
// A line naming no live ingredient is `not_found`; a database failure is `store`, never
// reported as an unknown ingredient. Each answers the ingredients in line order.
InventoryResult<std::vector<core::Ingredient>> receive_purchase(db::WriteTransaction& tx,
                                                                const core::PurchaseInput& input,
                                                                std::string_view staff_id,
                                                                std::int64_t now_ms);
InventoryResult<std::vector<core::Ingredient>> record_counts(
    db::WriteTransaction& tx, const core::CountInput& input,
    std::optional<std::string_view> staff_id, std::int64_t now_ms);
InventoryResult<std::vector<core::Ingredient>> record_waste(db::WriteTransaction& tx,
                                                            const core::WasteInput& input,
                                                            std::string_view staff_id,
                                                            std::int64_t now_ms);

// Where a page of movements starts: strictly older than `before`, or, with `before_id`, also
// the rows of that very millisecond whose id sorts below it.
struct MovementBound {
  std::int64_t before = 0;
  std::optional<std::string> before_id;
};

// One page of movements newest first, of one ingredient or (none) of all, at most `limit`.
StoreResult<std::vector<core::MovementView>> list_movements(
    db::Connection& connection, std::optional<std::string_view> ingredient_id,
    const MovementBound& bound, std::int64_t limit);

}  // namespace kelpo::store::inventory
