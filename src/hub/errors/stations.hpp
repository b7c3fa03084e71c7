#pragma once

#include "hub/errors/common.hpp"
#include "store/kitchen/errors.hpp"

// Work areas: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Work areas: 404 `not_found` "No such work area", 422 `printerIds` `unknown` (the printer id
// is not reported), 409 `fallback_station`; store failures are logged 500s.
ApiError map_stations_error(const store::stations::StationError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::stations::StationError> : ConvertedBy<error::map_stations_error> {};

}  // namespace kelpo::hub
