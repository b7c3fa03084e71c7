#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/inventory/records.hpp"
#include "store/db/transaction.hpp"
#include "store/inventory/errors.hpp"
#include "store/store_error.hpp"

// Stock items (ingredients). Reads take any connection (a transaction to see its own changes);
// writes take the caller's write transaction, append their events there and never commit. Their
// stock moves only through the ledger (store/inventory/ledger.hpp).
namespace kelpo::store::inventory {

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

}  // namespace kelpo::store::inventory
