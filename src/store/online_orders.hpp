#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/online/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// Pre-orders that guests placed through the online-ordering service, kept in the plugin's own
// table until staff accept or reject them or the guest cancels. Reads take any connection (a
// transaction to see its own changes); writes take the caller's write transaction, append their
// event there and never commit. A row whose stored lines do not read fails every read that
// meets it with the JSON error of "online_order.lines"; a list never comes back partial.
namespace kelpo::store::online_orders {

class OnlineOrderError {
 public:
  enum class Kind {
    not_found,  // no pre-order has that id
    answered,   // no longer pending: `status()` says what became of it
    store,
  };

  OnlineOrderError(Kind kind, core::OnlineOrderStatus status = core::OnlineOrderStatus::pending)
      : kind_(kind), status_(status) {}
  OnlineOrderError(StoreError error) : kind_(Kind::store), store_(std::move(error)) {}
  OnlineOrderError(db::Error error) : OnlineOrderError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  core::OnlineOrderStatus status() const { return status_; }
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }

 private:
  Kind kind_;
  core::OnlineOrderStatus status_ = core::OnlineOrderStatus::pending;
  std::optional<StoreError> store_;
};

template <class T>
using OnlineOrderResult = std::expected<T, OnlineOrderError>;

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

}  // namespace kelpo::store::online_orders
