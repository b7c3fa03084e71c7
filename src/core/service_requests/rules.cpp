#include "core/service_requests/rules.hpp"

#include <utility>

namespace kelpo::core::service {

Validated<ServiceRequestInput> validate_request(ServiceRequestInput input) {
  FieldErrors errors;
  const bool is_order = input.kind == ServiceKind::Order;
  if (is_order) {
    if (input.lines.empty()) validate::push_error(errors, "lines", validate::code::required);
    if (input.lines.size() > kMaxLines) {
      validate::push_error(errors, "lines", validate::code::too_long);
    }
  } else if (!input.lines.empty()) {
    validate::push_error(errors, "lines", "only_for_orders");
  }

  input.note = validate::optional_text(errors, "note", input.note, kNoteLimit);

  if (input.covers) {
    if (is_order) {
      validate::check_range(errors, "covers", *input.covers, 1, kMaxCovers);
    } else {
      validate::push_error(errors, "covers", "only_for_orders");
    }
  }
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::service
