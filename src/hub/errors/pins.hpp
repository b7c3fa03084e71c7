#pragma once

#include <cstdint>

#include "core/staff/pin_attempts.hpp"
#include "core/work_pool.hpp"
#include "hub/api_error/api_error.hpp"

// The PIN checks' refusals: a hash that could not run now, and a try the wrong-PIN table did not
// let begin. Only the routes and layers that check a PIN include it.
namespace kelpo::hub::error {

// 503 `busy` "The hub is busy checking PINs. Try again in a moment." with `retryAfterMs`: a
// PIN check that could not run now, and will once the checks ahead of it are done.
ApiError busy_checking_pins(std::int64_t retry_after_ms);

// A PIN hash that did not run because the hashing queue was full or its wait ran out: the busy
// answer, retrying after 100 ms and 1000 ms.
ApiError map_hashing_refusal(core::WorkPool::Refusal refusal);

// A PIN try the wrong-PIN table did not let begin: 429 `too_many_attempts` "Too many wrong PINs.
// Wait a moment and try again." with `retryAfterMs` for a locked key; the busy answer with its
// `retryAfterMs` for a key that is not locked but whose remaining tries are all being verified
// by other requests, or for a full table (that try is not counted).
ApiError map_pin_refusal(const core::PinAttempts::Refusal& refusal);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<core::WorkPool::Refusal> : ConvertedBy<error::map_hashing_refusal> {};
template <>
struct ApiErrorFrom<core::PinAttempts::Refusal> : ConvertedBy<error::map_pin_refusal> {};

}  // namespace kelpo::hub
