#include "core/online/rules.hpp"

#include <cstddef>
#include <utility>

namespace kelpo::core::online {

Validated<RejectOnlineOrder> validate_reject(RejectOnlineOrder input) {
  FieldErrors errors;
  input.reason = validate::required_text(errors, "reason", input.reason, kRejectReasonLimit);
  return validate::finish(std::move(errors), std::move(input));
}

std::string ImpossibleAmount::text() const {
  if (line == 0) return "the total " + std::to_string(amount) + " is negative";
  return "line " + std::to_string(line) + " has the quantity " + std::to_string(amount);
}

std::optional<ImpossibleAmount> impossible_amounts(std::int64_t total_cents,
                                                   std::span<const OnlineLine> lines) {
  if (total_cents < 0) return ImpossibleAmount{.line = 0, .amount = total_cents};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t quantity = lines[i].line.quantity;
    if (quantity <= 0) return ImpossibleAmount{.line = i + 1, .amount = quantity};
  }
  return std::nullopt;
}

}  // namespace kelpo::core::online
