#pragma once

#include <cstdint>

#include "core/floor/records.hpp"
#include "core/validation.hpp"

// Shape checks of the floor plan's areas and tables.
namespace kelpo::core::floor {

inline constexpr std::size_t kAreaNameLimit = 40;
inline constexpr std::size_t kTableNameLimit = 20;
inline constexpr std::int64_t kMaxSeats = 50;

// The name trimmed.
Validated<AreaInput> validate_area_input(AreaInput input);

// The name trimmed; 1 to 50 seats.
Validated<TableInput> validate_table_input(TableInput input);

}  // namespace kelpo::core::floor
