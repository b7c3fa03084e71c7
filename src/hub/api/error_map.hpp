#pragma once

#include <string_view>

#include "core/json/error.hpp"
#include "core/validation.hpp"
#include "core/work_pool.hpp"
#include "hub/api/api_error.hpp"
#include "hub/pairing/pairing_slot.hpp"
#include "store/db_error.hpp"
#include "store/device_changes.hpp"
#include "store/staff_changes.hpp"
#include "store/store_error.hpp"

// The one place that turns domain errors into API errors. Each domain error type gets one
// conversion here, `error::map_<domain>_error(<Domain>Error)`, case by case: status, code, fixed
// English message and details, and one `ApiErrorFrom` specialisation that lets handlers pass the
// error on as it comes. A wrapped error (an OrderError inside a VoidError) goes to its own
// type's conversion; store failures go to `ApiError::internal`.
namespace kelpo::hub::error {

// A store failure that no domain case names: logged as "store error: " with its text and
// answered 500 `internal_error`; the cause never reaches the client.
ApiError map_store_error(const store::StoreError& error);

// Staff change refusals: 404 `not_found` "No such staff member", 403 `forbidden` for the owner
// and self rules, 409 `last_owner`, 422 `stationId` `unknown`; store failures are logged 500s.
ApiError map_staff_error(const store::staff::StaffError& error);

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

// Device change refusals: 404 `not_found` "No such device", 422 `tableId` `unknown` or
// `only_table_devices`, 422 `orderMode` `only_table_devices`; store failures are logged 500s.
ApiError map_device_error(const store::devices::DeviceError& error);

// A pairing code that did not match: 403 `pairing_failed`, no details, the message saying why.
ApiError map_pairing_failure(PairingSlot::Failure failure);

// Writes one line, `prefix` then `text`, to standard error (for causes that must not reach the
// client, such as "plugin error: ").
void write_cause_line(std::string_view prefix, std::string_view text);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::StoreError> {
  static ApiError convert(const store::StoreError& e) { return error::map_store_error(e); }
};
template <>
struct ApiErrorFrom<store::db::Error> {
  static ApiError convert(const store::db::Error& e) {
    return error::map_store_error(store::StoreError(e));
  }
};
template <>
struct ApiErrorFrom<store::staff::StaffError> {
  static ApiError convert(const store::staff::StaffError& e) { return error::map_staff_error(e); }
};
template <>
struct ApiErrorFrom<core::WorkPool::Refusal> {
  static ApiError convert(const core::WorkPool::Refusal& e) {
    return error::map_hashing_refusal(e);
  }
};
template <>
struct ApiErrorFrom<core::FieldErrors> {
  static ApiError convert(const core::FieldErrors& e) { return error::map_field_errors(e); }
};
template <>
struct ApiErrorFrom<core::json::ReadError> {
  static ApiError convert(const core::json::ReadError& e) { return error::map_read_error(e); }
};
template <>
struct ApiErrorFrom<store::devices::DeviceError> {
  static ApiError convert(const store::devices::DeviceError& e) {
    return error::map_device_error(e);
  }
};
template <>
struct ApiErrorFrom<PairingSlot::Failure> {
  static ApiError convert(PairingSlot::Failure e) { return error::map_pairing_failure(e); }
};

}  // namespace kelpo::hub
