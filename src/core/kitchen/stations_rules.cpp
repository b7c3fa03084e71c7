#include "core/kitchen/stations_rules.hpp"

#include <utility>

namespace kelpo::core::stations {

Validated<StationInput> validate_new_station(StationInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kNameLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<StationPatch> validate_station(StationPatch input) {
  FieldErrors errors;
  if (input.name) input.name = validate::required_text(errors, "name", *input.name, kNameLimit);
  if (input.is_fallback == false) {
    validate::push_error(errors, "isFallback", "make_another_fallback");
  }

  const auto& warn = input.warn_minutes;
  const auto& late = input.late_minutes;
  if (warn && late) {
    validate::check_range(errors, "warnMinutes", *warn, 1, kMaxTicketMinutes);
    validate::check_range(errors, "lateMinutes", *late, 1, kMaxTicketMinutes);
    // Compared even when a value was out of range.
    if (*warn >= *late) validate::push_error(errors, "lateMinutes", "must_exceed_warn");
  } else if (warn) {
    validate::push_error(errors, "lateMinutes", validate::code::required);
  } else if (late) {
    validate::push_error(errors, "warnMinutes", validate::code::required);
  }
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::stations
