#pragma once

#include <cstdint>

#include "core/service_requests/records.hpp"
#include "core/validation.hpp"

// Shape check of a guest's service request. Lines and covers belong to orders only.
namespace kelpo::core::service {

inline constexpr std::size_t kMaxLines = 50;
inline constexpr std::size_t kNoteLimit = 140;
inline constexpr std::int64_t kMaxCovers = 50;

// The note trimmed, absent when blank.
Validated<ServiceRequestInput> validate_request(ServiceRequestInput input);

}  // namespace kelpo::core::service
