#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

// The answers of sending an order to the kitchen and of accepting a guest's service request,
// with the kitchen printers that failed. The order and the request are whatever records their
// own modules describe; these answers only place them.
namespace kelpo::core {

// A print job that did not print. `code` is one of `timeout`, `unreachable`, `invalid_address`,
// `no_bluetooth`, `not_in_range`, `not_a_printer`, `bluetooth_error`; `message` is English.
struct PrintFailure {
  std::string printer_id;
  std::string printer_name;
  std::string code;
  std::string message;

  bool operator==(const PrintFailure&) const = default;
};

constexpr auto describe(json::For<PrintFailure>) {
  using json::field;
  return json::record<PrintFailure>("PrintFailure", field("printerId", &PrintFailure::printer_id),
                                    field("printerName", &PrintFailure::printer_name),
                                    field("code", &PrintFailure::code),
                                    field("message", &PrintFailure::message));
}

// POST /orders/{id}/send. `print_errors` keeps the print runner's order (by printer name).
template <class Order>
struct SendResult {
  Order order;
  std::vector<std::string> sent_item_ids;
  std::vector<std::string> eighty_sixed;  // products made unavailable by this send
  std::vector<PrintFailure> print_errors;

  bool operator==(const SendResult&) const = default;
};

template <class Order>
constexpr auto describe(json::For<SendResult<Order>>) {
  using json::field;
  using R = SendResult<Order>;
  return json::record<R>(
      "SendResult", field("order", &R::order), field("sentItemIds", &R::sent_item_ids),
      field("eightySixed", &R::eighty_sixed), field("printErrors", &R::print_errors));
}

// POST /service-requests/{id}/accept. `order` only for a request of kind `order`.
template <class Request, class Order>
struct AcceptResult {
  Request request;
  std::optional<Order> order;
  std::vector<PrintFailure> print_errors;

  bool operator==(const AcceptResult&) const = default;
};

template <class Request, class Order>
constexpr auto describe(json::For<AcceptResult<Request, Order>>) {
  using json::field;
  using R = AcceptResult<Request, Order>;
  return json::record<R>("AcceptResult", field("request", &R::request), field("order", &R::order),
                         field("printErrors", &R::print_errors));
}

}  // namespace kelpo::core
