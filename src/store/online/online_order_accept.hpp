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
#include "store/online/online_orders.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/order_send.hpp"
#include "store/orders/orders.hpp"
#include "store/store_error.hpp"

// Turning a pending pre-order into a register order: pricing, the takeout order, the pre-order's
// answer and, when the kitchen must start within the minute, the send. Everything runs in the
// caller's write transaction and never commits, so a refused or failed accept leaves no order,
// no ticket number, no event and the pre-order pending.
namespace kelpo::store::online_orders {

// The register's total differs from the guest's and the caller did not force the accept.
struct PriceChanged {
  std::int64_t online_cents = 0;
  std::int64_t register_cents = 0;
};

// The pre-order's own money cannot be true (a negative total, a line ordered zero or fewer
// times): no accept books it, forced or not. `reason` says which.
struct ImpossibleAmounts {
  std::string reason;
};

// Why an accept failed: the pre-order's own refusals (`not_found`, `answered`), impossible
// amounts, the cart's (a dish that can no longer be ordered), a changed price, the order's
// creation or its send.
class AcceptError {
 public:
  using Cause = std::variant<OnlineOrderError, cart::CartError, orders::OrderError,
                             orders::SendError, PriceChanged, ImpossibleAmounts>;

  AcceptError(OnlineOrderError error) : cause_(std::move(error)) {}
  AcceptError(cart::CartError error) : cause_(std::move(error)) {}
  AcceptError(orders::OrderError error) : cause_(std::move(error)) {}
  AcceptError(orders::SendError error) : cause_(std::move(error)) {}
  AcceptError(PriceChanged error) : cause_(error) {}
  AcceptError(ImpossibleAmounts error) : cause_(std::move(error)) {}
  AcceptError(StoreError error) : cause_(OnlineOrderError(std::move(error))) {}
  AcceptError(db::Error error) : AcceptError(StoreError(std::move(error))) {}

  const Cause& cause() const { return cause_; }

 private:
  Cause cause_;
};

template <class T>
using AcceptResult = std::expected<T, AcceptError>;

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
