#include "core/orders/rules.hpp"

#include <utility>

namespace kelpo::core::orders {

Validated<OrderInput> validate_order_input(OrderInput input) {
  FieldErrors errors;
  auto& customer = input.customer;
  customer.name =
      validate::optional_text(errors, "customer.name", customer.name, kCustomerNameLimit);
  customer.phone =
      validate::optional_text(errors, "customer.phone", customer.phone, kCustomerPhoneLimit);
  customer.address =
      validate::optional_text(errors, "customer.address", customer.address, kCustomerAddressLimit);
  input.notes = validate::optional_text(errors, "notes", input.notes, kNotesLimit);
  if (input.covers) validate::check_range(errors, "covers", *input.covers, 1, kMaxCovers);

  switch (input.type) {
    case OrderType::DineIn:
      if (!input.table_id) validate::push_error(errors, "tableId", validate::code::required);
      break;
    case OrderType::Delivery:
      if (!customer.address) {
        validate::push_error(errors, "customer.address", validate::code::required);
      }
      input.table_id.reset();
      break;
    case OrderType::Takeout:
      // A table sent with an order that is not eaten in holds nothing: it is dropped, so an
      // occupied table never refuses a takeout.
      input.table_id.reset();
      break;
  }

  if (input.lines.empty()) validate::push_error(errors, "lines", validate::code::required);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<VoidInput> validate_void_input(VoidInput input) {
  FieldErrors errors;
  input.reason = validate::required_text(errors, "reason", input.reason, kVoidReasonLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::orders
