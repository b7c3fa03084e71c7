#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/orders/discount.hpp"
#include "core/orders/order_records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/payments/errors.hpp"
#include "store/store_error.hpp"

// Changes staff make to an open order after the fact: a discount on it or on one line, voiding
// one line, voiding the whole order. Each runs in the caller's write transaction, appends the
// order's event and the audit row (with the approving manager, when an override allowed it)
// there and never commits; any refusal leaves the caller to drop the transaction, so nothing of
// it (nor a spent override) remains.
namespace kelpo::store::adjustments {

// Who made the change and which manager approved it (none: the person's own role allowed it).
struct Actor {
  std::string_view staff_id;
  std::optional<std::string_view> approved_by;
};

// The open order (`not_found`, `not_open`).
AdjustmentResult<core::Order> load_open_order(db::Connection& connection,
                                              std::string_view order_id);

// The order's first line with that id that is not voided (`unknown_item`).
AdjustmentResult<core::OrderItem> live_item(const core::Order& order, std::string_view item_id);

// Sets (a discount) or removes (none) the order's own discount or, with an item id, one live
// line's (sent or paid lines too); the other definitions stay. Recomputes the amounts, refuses a
// total below what was paid (`below_paid`), appends `order.updated` and the audit row
// "order.discount". Answers the order as it now is.
AdjustmentResult<core::Order> set_discount(db::WriteTransaction& tx, std::string_view order_id,
                                           std::optional<std::string_view> item_id,
                                           const std::optional<core::Discount>& discount,
                                           const Actor& actor, std::int64_t now_ms);

// Voids one live, unpaid line of the open order with a trimmed reason. `was_made` is the
// resolved flag: it is stored (and moves stock as made) only for a line that was sent, while the
// audit row "order.item_voided" records it as resolved. Refuses a paid line
// (`item_already_paid`) and a total left below what was paid (`below_paid`); appends
// `order.updated`.
AdjustmentResult<core::Order> void_order_item(db::WriteTransaction& tx, std::string_view order_id,
                                              std::string_view item_id, std::string_view reason,
                                              bool was_made, const Actor& actor,
                                              std::int64_t now_ms);

// Voids every live line (made only where sent and `was_made`) and closes the open order as
// `voided` in the shift open now, its amounts 0. Refused while money is paid on it
// (`order_has_payments`: refund first). Appends `order.voided` ({"order"}) and the audit row
// "order.voided" with the total before the void.
AdjustmentResult<core::Order> void_order(db::WriteTransaction& tx, std::string_view order_id,
                                         std::string_view reason, bool was_made, const Actor& actor,
                                         std::int64_t now_ms);

}  // namespace kelpo::store::adjustments
