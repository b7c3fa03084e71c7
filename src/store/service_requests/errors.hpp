#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "store/domain_error.hpp"
#include "store/orders/errors.hpp"

// Why an operation on a guest's request refused or failed; the hub converts it in
// hub/errors/service_requests.
namespace kelpo::store::service_requests {

// Why an operation on a request failed. An orders error carries the cart's refusal of a line
// (filing or accepting an order request) or the order's own refusal (a joined table, ...).
enum class ServiceRequestErrorKind {
  not_found,        // no request has the id
  table_not_found,  // filing for a table that does not exist or is archived
  handled,          // accepted or dismissed already
  orders,           // `orders()` says why
  store,
};

class ServiceRequestError : public DomainError<ServiceRequestErrorKind> {
 public:
  using DomainError::DomainError;
  ServiceRequestError(orders::OrderError error)
      : DomainError(Kind::orders), orders_(std::move(error)) {}
  ServiceRequestError(cart::CartError error)
      : ServiceRequestError(orders::OrderError(std::move(error))) {}

  const orders::OrderError* orders() const { return orders_ ? &*orders_ : nullptr; }

 private:
  std::optional<orders::OrderError> orders_;
};

template <class T>
using ServiceRequestResult = std::expected<T, ServiceRequestError>;

}  // namespace kelpo::store::service_requests
