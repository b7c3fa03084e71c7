#include "core/payments/rules.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace kelpo::core::payments {

Validated<PaymentInput> validate_payment(PaymentInput input) {
  FieldErrors errors;
  if (input.amount_cents && !input.item_ids.empty()) {
    validate::push_error(errors, "amountCents", "conflicts_with_items");
  }
  if (input.amount_cents) {
    validate::check_range(errors, "amountCents", *input.amount_cents, 0, kMaxAmountCents);
  }
  validate::check_range(errors, "tipCents", input.tip_cents, 0, kMaxAmountCents);
  if (input.tendered_cents) {
    validate::check_range(errors, "tenderedCents", *input.tendered_cents, 0, kMaxAmountCents);
  }
  std::set<std::string_view> seen;
  for (const auto& id : input.item_ids) {
    if (!seen.insert(id).second) {
      validate::push_error(errors, "itemIds", validate::code::duplicate);
      break;
    }
  }
  input.reference = validate::optional_text(errors, "reference", input.reference, kReferenceLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<RefundInput> validate_refund(RefundInput input) {
  FieldErrors errors;
  if (input.amount_cents) {
    validate::check_range(errors, "amountCents", *input.amount_cents, 1, kMaxAmountCents);
  }
  input.reason = validate::required_text(errors, "reason", input.reason, kRefundReasonLimit);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::payments
