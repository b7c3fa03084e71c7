#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/online/errors.hpp"
#include "store/store_error.hpp"

// Pre-orders that guests placed through the online-ordering service, kept in the plugin's own
// table until staff accept or reject them or the guest cancels. Reads take any connection (a
// transaction to see its own changes); writes take the caller's write transaction, append their
// event there and never commit. A row whose stored lines do not read fails every read that
// meets it with the JSON error of "online_order.lines"; a list never comes back partial.
namespace kelpo::store::online_orders {

// The id of the plugin that owns the table: the online-ordering plugin.
inline constexpr std::string_view kPluginId = "kelpo_online";

// How long an answered pre-order stays on the registers' list, measured on `received_at`.
inline constexpr std::int64_t kListWindowMs = 86'400'000;

// The pre-order with that id, or none.
StoreResult<std::optional<core::OnlineOrder>> get(db::Connection& connection, std::string_view id);

// The pre-order if it is still pending; else `not_found` or `answered` with its status.
OnlineOrderResult<core::OnlineOrder> get_pending(db::Connection& connection, std::string_view id);

// Every pending pre-order, the oldest received first, then every other one received at or after
// `cutoff_ms`, the newest received first.
StoreResult<std::vector<core::OnlineOrder>> list(db::Connection& connection,
                                                 std::int64_t cutoff_ms);

// Rejects a pending pre-order with `reason` (already trimmed and checked) and appends
// `online_order.updated` {id, reason, status "rejected"}; answers the pre-order as it now reads.
// The status change itself is conditioned on `pending` in SQL, so of two answers to one
// pre-order exactly one takes effect, however the transactions interleave.
OnlineOrderResult<core::OnlineOrder> reject(db::WriteTransaction& tx, std::string_view id,
                                            std::string_view reason,
                                            std::optional<std::string_view> staff_id,
                                            std::int64_t now_ms);

// How far ahead a kitchen time still counts as due now: an accept sends at once what the kitchen
// must start within the next minute, and leaves the rest to the plugin's periodic work.
inline constexpr std::int64_t kKitchenDueWithinMs = 60'000;

// The pre-order's side of an accept, once the register order `order_id` exists.
struct Accepted {
  core::OnlineOrder order;  // as it now reads: `accepted`, `orderId` and `readyAt` set
  std::int64_t kitchen_at = 0;
  bool due_now = false;  // `kitchen_at` at most `kKitchenDueWithinMs` after `now_ms`
};

// Marks a pending pre-order accepted in the accept's transaction: `order_id`, `ready_at`, the
// kitchen time (`ready_at` minus the stored preparation minutes, or `now_ms` without a ready
// time) and `updated_at`, the change conditioned on `pending` in SQL; then appends
// `online_order.updated` {id, orderId, readyAt, status "accepted"}. Called before the order is
// sent to the kitchen, so the plugin reports "accepted" before the progress that the send
// brings. Refuses as `reject` does (`not_found`, `answered`), before writing anything.
OnlineOrderResult<Accepted> mark_accepted(db::WriteTransaction& tx, std::string_view id,
                                          std::string_view order_id,
                                          std::optional<std::int64_t> ready_at,
                                          std::optional<std::string_view> staff_id,
                                          std::int64_t now_ms);

// Stamps `kitchen_sent_at` on an accepted pre-order whose register order was just sent; false
// (and nothing written) when it was stamped already, so a pre-order goes to the kitchen once.
StoreResult<bool> mark_kitchen_sent(db::WriteTransaction& tx, std::string_view id,
                                    std::int64_t now_ms);

}  // namespace kelpo::store::online_orders
