#pragma once

#include <string_view>

#include "hub/api_error.hpp"

// The one place that turns domain errors into API errors. Each domain error type gets one
// conversion here, `error::map_<domain>_error(<Domain>Error)`, case by case: status, code, fixed
// English message and details. A wrapped error (an OrderError inside a VoidError) goes to its own
// type's conversion; store failures go to `ApiError::internal`.
namespace kelpo::hub::error {

// 422 `validation_failed` with exactly one failure.
ApiError field_error(std::string_view field, std::string_view code);

// 404 `not_found` "No such " + what ("order", "work area", ...).
ApiError no_such(std::string_view what);

// Writes one line, `prefix` then `text`, to standard error (for causes that must not reach the
// client, such as "plugin error: ").
void write_cause_line(std::string_view prefix, std::string_view text);

}  // namespace kelpo::hub::error
