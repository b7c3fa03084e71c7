#pragma once

#include <cstdint>

#include "core/kitchen/stations.hpp"
#include "core/validation.hpp"

// Shape checks of creating and changing a work area (station).
namespace kelpo::core::stations {

inline constexpr std::size_t kNameLimit = 40;
inline constexpr std::int64_t kMaxTicketMinutes = 240;

// The name trimmed.
Validated<StationInput> validate_new_station(StationInput input);

// The name trimmed when present. The fallback moves only by marking another station, so
// `isFallback` false is refused; the ticket-age colours come together, late after warn.
Validated<StationPatch> validate_station(StationPatch input);

}  // namespace kelpo::core::stations
