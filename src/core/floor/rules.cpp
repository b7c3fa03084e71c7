#include "core/floor/rules.hpp"

#include <utility>

namespace kelpo::core::floor {

Validated<AreaInput> validate_area_input(AreaInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kAreaNameLimit);
  return validate::finish(std::move(errors), std::move(input));
}

Validated<TableInput> validate_table_input(TableInput input) {
  FieldErrors errors;
  input.name = validate::required_text(errors, "name", input.name, kTableNameLimit);
  validate::check_range(errors, "seats", input.seats, 1, kMaxSeats);
  return validate::finish(std::move(errors), std::move(input));
}

}  // namespace kelpo::core::floor
