#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/domain_error.hpp"
#include "store/store_error.hpp"

// Why an order operation, a cart's pricing or a send refused or failed; the hub converts them in
// hub/errors/orders.
namespace kelpo::store::cart {

// Why a cart was not priced. A line error names the first failing line by its 0-based position,
// the line's member (`quantity`, `productId`, `sizeId`, `ingredients`, `options`) and the code.
class CartError {
 public:
  enum class Kind { store_failure, line_invalid, no_lines };

  static CartError line(std::size_t index, std::string_view field, std::string_view code) {
    CartError error(Kind::line_invalid);
    error.index_ = index;
    error.field_ = field;
    error.code_ = code;
    return error;
  }
  static CartError no_lines() { return CartError(Kind::no_lines); }
  CartError(StoreError error) : kind_(Kind::store_failure), store_(std::move(error)) {}
  CartError(db::Error error) : CartError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  std::size_t index() const { return index_; }
  const std::string& field() const { return field_; }
  const std::string& code() const { return code_; }
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }

  // The same line error under another position: a caller that priced a subset of its lines
  // reports the line where it stood in the request.
  CartError at(std::size_t index) const {
    CartError copy = *this;
    copy.index_ = index;
    return copy;
  }

 private:
  explicit CartError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::size_t index_ = 0;
  std::string field_;
  std::string code_;
  std::optional<StoreError> store_;
};

template <class T>
using CartResult = std::expected<T, CartError>;

}  // namespace kelpo::store::cart

namespace kelpo::store::orders {

// The orders store's error. Every kind but `store` is the request's fault.
enum class OrderErrorKind {
  not_found,
  not_open,
  unknown_table,
  table_occupied,
  table_joined,
  sent_item_missing,  // `what()` is the line id
  unknown_item,
  below_paid,
  same_order,
  order_has_payments,
  order_has_discount,
  duplicate_item,          // two lines of a replace name one `itemId`; `what()` is the id
  idempotency_key_reused,  // the key belongs to an order another caller created
  key_in_use,              // another create with the same key committed first
  cart,                    // the lines did not price; `cart()` says why
  store,
};

class OrderError : public DomainError<OrderErrorKind> {
 public:
  using DomainError::DomainError;
  // A pricing refusal stays itself; its store failure is this error's own.
  OrderError(cart::CartError error)
      : DomainError(error.store() ? DomainError(*error.store()) : DomainError(Kind::cart)) {
    if (!error.store()) cart_ = std::move(error);
  }

  const cart::CartError* cart() const { return cart_ ? &*cart_ : nullptr; }

 private:
  std::optional<cart::CartError> cart_;
};

template <class T>
using OrderResult = std::expected<T, OrderError>;

// Why a send did not happen. Every kind but `store` is the request's fault.
enum class SendErrorKind {
  not_found,        // no order has the id
  not_open,         // the order is paid, voided or merged
  nothing_to_send,  // every live line was already sent
  station_closed,   // a line's work area is closed and hides its products; `what()` its name
  store,
};
using SendError = DomainError<SendErrorKind>;

template <class T>
using SendResultOf = std::expected<T, SendError>;

}  // namespace kelpo::store::orders
