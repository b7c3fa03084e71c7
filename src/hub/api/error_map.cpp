#include "hub/api/error_map.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelpo::hub::error {

ApiError map_store_error(const store::StoreError& error) {
  return ApiError::internal(error.text());
}

ApiError map_staff_error(const store::staff::StaffError& e) {
  using Kind = store::staff::StaffError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("staff member");
    case Kind::owner_only:
      return ApiError(403, "forbidden", "Only an owner can manage owners");
    case Kind::self_deactivate:
      return ApiError(403, "forbidden", "You can't deactivate yourself");
    case Kind::self_remove:
      return ApiError(403, "forbidden", "You can't remove yourself");
    case Kind::last_owner:
      return ApiError(409, "last_owner", "The restaurant needs at least one active owner");
    case Kind::unknown_station:
      return field_error("stationId", "unknown");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "staff change failed");
}

ApiError map_field_errors(const core::FieldErrors& errors) { return ApiError::validation(errors); }

ApiError map_read_error(const core::json::ReadError& error) {
  return ApiError(static_cast<std::uint16_t>(error.status()), std::string(error.code()),
                  error.api_message());
}

ApiError field_error(std::string_view field, std::string_view code) {
  return ApiError::validation_from({std::pair{field, code}});
}

ApiError map_hashing_refusal(core::WorkPool::Refusal refusal) {
  // A full queue drains within a few hashes; a wait that ran out means a longer backlog.
  const std::int64_t retry_after_ms = refusal == core::WorkPool::Refusal::busy ? 100 : 1000;
  core::json::Json details = core::json::Json::object();
  details["retryAfterMs"] = retry_after_ms;
  return ApiError(503, "busy", "The hub is busy checking PINs. Try again in a moment.")
      .with_details(std::move(details));
}

ApiError no_such(std::string_view what) {
  return ApiError(404, "not_found", "No such " + std::string(what));
}

ApiError map_device_error(const store::devices::DeviceError& e) {
  using Kind = store::devices::DeviceError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("device");
    case Kind::unknown_table:
      return field_error("tableId", "unknown");
    case Kind::table_for_other_kind:
      return field_error("tableId", "only_table_devices");
    case Kind::order_mode_for_other_kind:
      return field_error("orderMode", "only_table_devices");
    case Kind::store:
      break;
  }
  return ApiError::internal(e.store() ? e.store()->text() : "device change failed");
}

ApiError map_pairing_failure(PairingSlot::Failure failure) {
  switch (failure) {
    case PairingSlot::Failure::no_code:
      return ApiError(403, "pairing_failed", "There's no pairing code on the main POS right now.");
    case PairingSlot::Failure::expired:
      return ApiError(403, "pairing_failed", "The code expired. Show a new one on the main POS.");
    case PairingSlot::Failure::wrong_code:
      break;
  }
  return ApiError(403, "pairing_failed", "That code doesn't match the one on the main POS.");
}

void write_cause_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kelpo::hub::error
