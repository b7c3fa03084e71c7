#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/cloud_records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// The online plugin's own work on the pre-order table: what the service pushes in (new
// pre-orders, guests' cancellations), what the plugin reports back (which register order belongs
// to a pre-order, its kitchen progress) and which accepted pre-orders are due in the kitchen.
// Writes take the caller's write transaction, append their event there and never commit, so a
// row and its event are stored together or not at all.
namespace kelpo::store::online_orders {

// The longest preparation time the service may announce, in minutes; a larger one is cut to it,
// a negative one counts as none.
inline constexpr std::int64_t kLongestPrepMinutes = 240;

// Stores a new pending pre-order (times: `placedAt`, else `now_ms`; received and updated
// `now_ms`) and appends `online_order.received` {customerName, id, items [{name, quantity}],
// number (as text), pickupAt, totalCents}. A pre-order already stored, whatever became of it, is
// left as it is: false and nothing written.
StoreResult<bool> insert_incoming(db::WriteTransaction& tx,
                                  const core::online::IncomingOrder& order, std::int64_t now_ms);

// Cancels the pre-order when it is still pending and appends `online_order.updated` {id, status
// "cancelled"}; false (nothing written) for an answered, cancelled or unknown one.
StoreResult<bool> cancel_if_pending(db::WriteTransaction& tx, std::string_view id,
                                    std::int64_t now_ms);

// The id of the pre-order whose register order is `order_id`, or none for an ordinary order.
StoreResult<std::optional<std::string>> pre_order_of_order(db::Connection& connection,
                                                           std::string_view order_id);

// The order's overall kitchen status ("new", "preparing", "ready"), or none while nothing of it
// was sent.
StoreResult<std::optional<std::string>> kitchen_status_of_order(db::Connection& connection,
                                                                std::string_view order_id);

// An accepted pre-order whose register order must go to the kitchen.
struct DueForKitchen {
  std::string id;
  std::string order_id;

  bool operator==(const DueForKitchen&) const = default;
};

// The accepted pre-orders with a register order, not yet sent, whose kitchen time is at or
// before `cutoff_ms`, the earliest kitchen time first.
StoreResult<std::vector<DueForKitchen>> due_for_kitchen(db::Connection& connection,
                                                        std::int64_t cutoff_ms);

}  // namespace kelpo::store::online_orders
