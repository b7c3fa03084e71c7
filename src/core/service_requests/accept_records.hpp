#pragma once

#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "core/orders/order_records.hpp"
#include "core/orders/send_results.hpp"
#include "core/service_requests/records.hpp"

// The answer of accepting a guest's request, apart from the request's own records: only the
// route that accepts carries the order it placed the lines on.
namespace kelpo::core {

// POST /service-requests/{id}/accept. `order` only for a request of kind `order`; the printers
// that failed only when the lines were sent here.
struct AcceptResult {
  ServiceRequest request;
  std::optional<Order> order;
  std::vector<PrintFailure> print_errors;

  bool operator==(const AcceptResult&) const = default;
};

constexpr auto describe(json::For<AcceptResult>) {
  using json::field;
  using R = AcceptResult;
  return json::record<R>(
      "AcceptResult", field("request", &R::request),
      field("order", &R::order).doc("`order` requests: the table's order with the new lines."),
      field("printErrors", &R::print_errors)
          .doc("Kitchen printers that failed (when the lines were sent)."));
}

}  // namespace kelpo::core
