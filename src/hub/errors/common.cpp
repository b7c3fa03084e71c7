#include "hub/errors/common.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/json/value.hpp"

namespace kelpo::hub::error {

ApiError map_store_error(const store::StoreError& error) {
  ApiError internal = ApiError::internal(error.text());
  if (const auto fault = error.storage_fault()) return storage_refusal(*fault);
  return internal;
}

ApiError storage_refusal(store::StorageFault fault) {
  switch (fault) {
    case store::StorageFault::disk_full:
      return ApiError(507, "disk_full", "The hub's disk is full: free some space on the hub PC");
    case store::StorageFault::disk_error:
      break;
  }
  return ApiError(503, "storage_unavailable",
                  "The hub cannot use its disk right now: check the hub PC's disk");
}

ApiError map_field_errors(const core::FieldErrors& errors) { return ApiError::validation(errors); }

ApiError map_read_error(const core::json::ReadError& error) {
  return ApiError(static_cast<std::uint16_t>(error.status()), std::string(error.code()),
                  error.api_message());
}

ApiError field_error(std::string_view field, std::string_view code) {
  return ApiError::validation_from({std::pair{field, code}});
}

ApiError no_such(std::string_view what) {
  return ApiError(404, "not_found", "No such " + std::string(what));
}

ApiError busy_checking_pins(std::int64_t retry_after_ms) {
  core::json::Json details = core::json::Json::object();
  details["retryAfterMs"] = retry_after_ms;
  return ApiError(503, "busy", "The hub is busy checking PINs. Try again in a moment.")
      .with_details(std::move(details));
}

ApiError map_hashing_refusal(core::WorkPool::Refusal refusal) {
  // A full queue drains within a few hashes; a wait that ran out means a longer backlog.
  return busy_checking_pins(refusal == core::WorkPool::Refusal::busy ? 100 : 1000);
}

ApiError map_pin_refusal(const core::PinAttempts::Refusal& refusal) {
  if (refusal.reason == core::PinAttempts::Refusal::Reason::busy) {
    return busy_checking_pins(refusal.retry_after_ms);
  }
  core::json::Json details = core::json::Json::object();
  details["retryAfterMs"] = refusal.retry_after_ms;
  return ApiError(429, "too_many_attempts", "Too many wrong PINs. Wait a moment and try again.")
      .with_details(std::move(details));
}

}  // namespace kelpo::hub::error
