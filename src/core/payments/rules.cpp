#include "core/payments/rules.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace kelpo::core::payments {

bool holds_card_number(std::string_view text) {
  std::size_t run = 0;
  bool after_digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++run >= kCardNumberMinDigits) return true;
      after_digit = true;
      continue;
    }
    // Terminals and people group a card number in fours; one space or hyphen between two digits
    // keeps the run going, anything else ends it.
    const bool separator = (c == ' ' || c == '-') && after_digit && i + 1 < text.size() &&
                           text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!separator) run = 0;
    after_digit = false;
  }
  return false;
}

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
  if (input.reference && holds_card_number(*input.reference)) {
    validate::push_error(errors, "reference", validate::code::invalid);
  }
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
