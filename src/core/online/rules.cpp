#include "core/online/rules.hpp"

#include <utility>

namespace kelpo::core::online {

Validated<RejectOnlineOrder> validate_reject(RejectOnlineOrder input) {
  FieldErrors errors;
  input.reason = validate::required_text(errors, "reason", input.reason, kRejectReasonLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::online
