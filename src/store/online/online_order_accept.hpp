#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/online/records.hpp"
#include "store/db/transaction.hpp"
#include "store/online/errors.hpp"
#include "store/online/online_orders.hpp"
#include "store/store_error.hpp"

// Turning a pending pre-order into a register order: pricing, the takeout order, the pre-order's
// answer and, when the kitchen must start within the minute, the send. Everything runs in the
// caller's write transaction and never commits, so a refused or failed accept leaves no order,
// no ticket number, no event and the pre-order pending.
namespace kelpo::store::online_orders {

// The register order's channel for pre-orders.
inline constexpr std::string_view kChannel = "kelpo_online";

// Accepts a pending pre-order: refuses impossible amounts and prices its lines now (either
// fails, `force` or not), then
// unless `force` refuses a total that differs from the guest's by any amount; creates a takeout
// order with the online channel and `ready_at` as its scheduled time (the pre-order's id is its
// idempotency key, so one pre-order never gives two orders); marks the pre-order accepted with
// its `online_order.updated`; and sends it when due now (`send_to_kitchen`). Answers the
// pre-order as it then reads. Events, in order: `order.created`, `online_order.updated`, then
// the send's.
AcceptResult<core::OnlineOrder> accept(db::WriteTransaction& tx, std::string_view id,
                                       std::string_view staff_id,
                                       std::optional<std::int64_t> ready_at, bool force,
                                       std::int64_t now_ms);

// Sends the register order of an accepted pre-order to the kitchen (no ticket is printed: the
// station screens show it) and stamps `kitchen_sent_at`, which the plugin's periodic work reads
// as done; a pre-order stamped already is left alone. An order already closed or fully sent counts
// as sent. A line whose work area is closed and hides its products refuses the whole send; the
// pre-order is stamped all the same (nothing would retry it), and `online_order.not_sent` {id,
// orderId, item} tells the registers that staff must send it by hand. Any other failure fails the
// caller.
AcceptResult<void> send_to_kitchen(db::WriteTransaction& tx, std::string_view id,
                                   std::string_view order_id,
                                   std::optional<std::string_view> staff_id, std::int64_t now_ms);

}  // namespace kelpo::store::online_orders
