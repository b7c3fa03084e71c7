#include "hub/errors/pins.hpp"

#include <utility>

#include "core/json/value.hpp"

namespace kelpo::hub::error {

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
