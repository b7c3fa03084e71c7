#pragma once

#include <string_view>

#include "core/json/error.hpp"
#include "core/validation.hpp"
#include "core/work_pool.hpp"
#include "hub/api_error.hpp"
#include "store/store_error.hpp"

// The one place that turns domain errors into API errors. Each domain error type gets one
// conversion here, `error::map_<domain>_error(<Domain>Error)`, case by case: status, code, fixed
// English message and details. A wrapped error (an OrderError inside a VoidError) goes to its own
// type's conversion; store failures go to `ApiError::internal`.
namespace kelpo::hub::error {

// A store failure that no domain case names: logged as "store error: " with its text and
// answered 500 `internal_error`; the cause never reaches the client.
ApiError map_store_error(const store::StoreError& error);

// Collected input failures: 422 `validation_failed` listing every one, in order.
ApiError map_field_errors(const core::FieldErrors& errors);

// A JSON body that did not read: 400 `invalid_json` for text that is not JSON, 422
// `invalid_body` for JSON of the wrong shape, with the reader's message.
ApiError map_read_error(const core::json::ReadError& error);

// 422 `validation_failed` with exactly one failure.
ApiError field_error(std::string_view field, std::string_view code);

// A PIN hash that did not run because the hashing queue was full or its wait ran out: 503
// `busy` "The hub is busy checking PINs. Try again in a moment." with `retryAfterMs`.
ApiError map_hashing_refusal(core::WorkPool::Refusal refusal);

// 404 `not_found` "No such " + what ("order", "work area", ...).
ApiError no_such(std::string_view what);

// Writes one line, `prefix` then `text`, to standard error (for causes that must not reach the
// client, such as "plugin error: ").
void write_cause_line(std::string_view prefix, std::string_view text);

}  // namespace kelpo::hub::error
