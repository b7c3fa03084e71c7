#pragma once

#include <cstdint>
#include <string_view>

#include "core/json/error.hpp"
#include "core/validation.hpp"
#include "hub/api_error/api_error.hpp"
#include "store/db/errors.hpp"
#include "store/store_error.hpp"

// The conversions every route may meet: store failures, collected input failures, a body that
// did not read (the PIN checks' refusals are in `errors/pins.hpp`). Each domain's own refusals
// convert in its file beside this one (`errors/<domain>.hpp`), which a route includes when it
// passes that domain's errors on; every conversion is `error::map_<domain>_error`, case by case:
// status, code, fixed English message and details. A wrapped error (an OrderError inside a
// ServiceRequestError) goes to its own type's conversion; store failures go to
// `ApiError::internal`.
namespace kelpo::hub::error {

// A store failure that no domain case names: logged as "store error: " with its text and
// answered 500 `internal_error`; the cause never reaches the client. A refusal of the disk is
// said instead (still logged): for lack of space 507 `disk_full`, for an error of the disk
// itself 503 `storage_unavailable`, for a data folder moved or deleted under the hub 503
// `data_folder_gone`, for a damaged page 503 `database_damaged`.
ApiError map_store_error(const store::StoreError& error);

// The answer to a write the disk refused, by why.
ApiError storage_refusal(store::StorageFault fault);

// Collected input failures: 422 `validation_failed` listing every one, in order.
ApiError map_field_errors(const core::FieldErrors& errors);

// A JSON body that did not read: 400 `invalid_json` for text that is not JSON, 422
// `invalid_body` for JSON of the wrong shape, with the reader's message.
ApiError map_read_error(const core::json::ReadError& error);

// 422 `validation_failed` with exactly one failure.
ApiError field_error(std::string_view field, std::string_view code);

// 404 `not_found` "No such " + what ("order", "work area", ...).
ApiError no_such(std::string_view what);

// The answer to a domain error whose kind is `store`: the failure it carries, as
// `map_store_error` answers it, or a logged 500 naming `what_failed` when it carries none.
template <class DomainError>
ApiError store_failure(const DomainError& e, std::string_view what_failed) {
  return e.store() ? map_store_error(*e.store()) : ApiError::internal(what_failed);
}

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::StoreError> : ConvertedBy<error::map_store_error> {};
template <>
struct ApiErrorFrom<store::db::Error> : ConvertedBy<error::map_store_error> {};
template <>
struct ApiErrorFrom<core::FieldErrors> : ConvertedBy<error::map_field_errors> {};
template <>
struct ApiErrorFrom<core::json::ReadError> : ConvertedBy<error::map_read_error> {};

}  // namespace kelpo::hub
