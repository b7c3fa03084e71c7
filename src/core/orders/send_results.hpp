#pragma once

#include <string>
#include <vector>

#include "core/json/record.hpp"

// The answer of sending an order to the kitchen, with the kitchen printers that failed. The
// order is whatever record its own module describes; the answer only places it. (Accepting a
// guest's request answers `AcceptResult`, core/service_requests/accept_records.hpp.)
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
  return json::record<PrintFailure>(
             "PrintFailure", field("printerId", &PrintFailure::printer_id),
             field("printerName", &PrintFailure::printer_name),
             field("code", &PrintFailure::code)
                 .doc("`timeout`, `unreachable`, `invalid_address`, `no_bluetooth`,\n"
                      "`not_in_range`, `not_a_printer`, `bluetooth_error` (for the UI to "
                      "translate)."),
             field("message", &PrintFailure::message).doc("English, for logs and API clients."))
      .doc("A job that didn't print.");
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
      "SendResult", field("order", &R::order),
      field("sentItemIds", &R::sent_item_ids)
          .doc("The lines that went to the kitchen now (for the kitchen ticket)."),
      field("eightySixed", &R::eighty_sixed)
          .doc("Products auto-86'd because an ingredient ran out."),
      field("printErrors", &R::print_errors)
          .doc("Kitchen printers that didn't print (the items are still sent)."));
}

}  // namespace kelpo::core
