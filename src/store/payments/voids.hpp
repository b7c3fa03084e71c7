#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Taking one line off an order: its void columns, and the stock it stands for. Runs in the
// caller's write transaction and never commits it; the caller has made sure the item is live
// and not paid, and appends the order's own events after it.
namespace kelpo::store::voids {

// Settles the item's stock, then marks it voided at `now_ms` with the reason, the made flag and
// the person. A deducted item gives back exactly what its `sale` movements took (`void_return`)
// and, when made, books the same quantities as `waste`, so its stock on hand ends unchanged. An
// undeducted item made while inventory is on is marked deducted (once: the mark's guard keeps
// a racing deduction out) and its recipe usage goes out as `waste`. Otherwise no stock moves.
// Every live ingredient touched gets its stock events once, in id order. Never changes a
// product's availability. `was_made` must already be false for an item that was never sent.
StoreResult<void> void_item(db::WriteTransaction& tx, std::string_view item_id,
                            std::string_view reason, bool was_made,
                            std::optional<std::string_view> staff_id, std::int64_t now_ms);

// The stock step of `void_item` alone, with the inventory settings in force.
StoreResult<void> void_item_stock(db::WriteTransaction& tx, std::string_view item_id, bool was_made,
                                  std::optional<std::string_view> staff_id,
                                  const core::InventorySettings& settings, std::int64_t now_ms);

}  // namespace kelpo::store::voids
