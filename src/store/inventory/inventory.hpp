#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/inventory/records.hpp"
#include "core/menu/answers.hpp"
#include "core/menu/records.hpp"
#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/events.hpp"
#include "store/inventory/errors.hpp"
#include "store/rows/inventory.hpp"
#include "store/store_error.hpp"

// Stock items (ingredients), their categories and the stock ledger. Reads take any connection
// (a transaction to see its own changes); writes take the caller's write transaction, append
// their events there and never commit. Stock moves only through `record_movement`, whose
// increment is one UPDATE evaluated by the database, so concurrent writers never lose a delta.
namespace kelpo::store::inventory {

// --- Ingredients ---------------------------------------------------------------------------

// Every live ingredient: categorised ones by their category's sort, then the rest; by name
// ignoring ASCII case within each.
StoreResult<std::vector<core::Ingredient>> list_ingredients(db::Connection& connection);

// The live ingredient with that id, or none (archived or missing).
StoreResult<std::optional<core::Ingredient>> get_ingredient(db::Connection& connection,
                                                            std::string_view id);

// The live ingredient, or `not_found`.
InventoryResult<core::Ingredient> require_ingredient(db::Connection& connection,
                                                     std::string_view id);

// A new ingredient from a checked input. A non-zero opening stock is a `count` movement noted
// "opening stock" at the input's cost, with no stock events: `ingredient.created` carries it.
InventoryResult<core::Ingredient> create_ingredient(db::WriteTransaction& tx,
                                                    const core::IngredientInput& input,
                                                    std::string_view staff_id, std::int64_t now_ms);

// Applies a checked patch (never the unit or the stock); always writes `ingredient.updated`.
InventoryResult<core::Ingredient> update_ingredient(db::WriteTransaction& tx, std::string_view id,
                                                    const core::IngredientPatch& patch,
                                                    std::string_view staff_id, std::int64_t now_ms);

// Archives an ingredient no live recipe line of a live recipe uses (else `in_use`); its stock
// and movements stay.
InventoryResult<void> archive_ingredient(db::WriteTransaction& tx, std::string_view id,
                                         std::string_view staff_id, std::int64_t now_ms);

// --- The ledger ----------------------------------------------------------------------------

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

// --- Categories ----------------------------------------------------------------------------

StoreResult<std::vector<core::Category>> list_categories(db::Connection& connection);
StoreResult<std::optional<core::Category>> get_category(db::Connection& connection,
                                                        std::string_view id);

// Inserts a checked category last among the live ones.
InventoryResult<core::Category> create_category(db::WriteTransaction& tx,
                                                const core::CategoryInput& input,
                                                std::string_view staff_id, std::int64_t now_ms);
InventoryResult<core::Category> update_category(db::WriteTransaction& tx, std::string_view id,
                                                const core::CategoryPatch& patch,
                                                std::string_view staff_id);
// Archives a category; every ingredient of it (archived ones too) becomes uncategorised.
InventoryResult<void> archive_category(db::WriteTransaction& tx, std::string_view id,
                                       std::string_view staff_id, std::int64_t now_ms);

// --- Settings ------------------------------------------------------------------------------

// Merges the patch onto the settings in force, stores all six members and appends
// `settings.inventory`.
StoreResult<core::InventorySettings> update_settings(db::WriteTransaction& tx,
                                                     const core::InventorySettingsPatch& patch,
                                                     std::string_view staff_id);

}  // namespace kelpo::store::inventory
