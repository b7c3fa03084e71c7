#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "core/online/records.hpp"
#include "store/domain_error.hpp"
#include "store/orders/errors.hpp"
#include "store/store_error.hpp"

// Why an operation on a pre-order, or its accept, refused or failed; the hub converts them in
// hub/errors/online.
namespace kelpo::store::online_orders {

enum class OnlineOrderErrorKind {
  not_found,  // no pre-order has that id
  answered,   // no longer pending: `status()` says what became of it
  store,
};

class OnlineOrderError : public DomainError<OnlineOrderErrorKind> {
 public:
  OnlineOrderError(Kind kind, core::OnlineOrderStatus status = core::OnlineOrderStatus::pending)
      : DomainError(kind), status_(status) {}
  OnlineOrderError(StoreError error) : DomainError(std::move(error)) {}
  OnlineOrderError(db::Error error) : DomainError(std::move(error)) {}

  core::OnlineOrderStatus status() const { return status_; }

 private:
  core::OnlineOrderStatus status_ = core::OnlineOrderStatus::pending;
};

template <class T>
using OnlineOrderResult = std::expected<T, OnlineOrderError>;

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

}  // namespace kelpo::store::online_orders
