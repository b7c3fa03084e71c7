#include "core/orders/discount_input.hpp"

#include <string>
#include <utility>

#include "core/text.hpp"

namespace kelpo::core::discount {
namespace {

constexpr std::int64_t kMaxPercentBp = 10000;
constexpr std::int64_t kMaxFixedCents = 100'000'000;
constexpr std::size_t kReasonLimit = 120;

}  // namespace

Validated<DiscountInput> validate_input(DiscountInput input) {
  FieldErrors errors;
  const std::int64_t max = input.kind == DiscountKind::Percent ? kMaxPercentBp : kMaxFixedCents;
  const bool refused = !validate::check_range(errors, "value", input.value, 0, max);

  if (input.value != 0 || refused) {
    input.reason = validate::required_text(errors, "reason", input.reason, kReasonLimit);
  } else {
    // A removal needs no reason; whatever was sent is only trimmed.
    input.reason = std::string{text::trim(input.reason)};
  }
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::discount
