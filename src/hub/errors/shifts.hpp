#pragma once

#include <expected>

#include "hub/errors/common.hpp"
#include "store/db/connection.hpp"
#include "store/shifts/errors.hpp"

// Shifts: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Shift refusals: 404 `not_found` "No such shift", 409 `shift_already_open`, 409
// `shift_closed`, 422 `ingredientCounts` `unknown` (the count's cause goes to standard error,
// never to the client); store failures are logged 500s.
ApiError map_shifts_error(const store::shifts::ShiftError& error);

// The open-shift guard of the routes that take or give back money, run first in their own
// transaction: nothing when a shift is open, else 409 `no_open_shift`.
std::expected<void, ApiError> require_open_shift(store::db::Connection& tx);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::shifts::ShiftError> : ConvertedBy<error::map_shifts_error> {};

}  // namespace kelpo::hub
