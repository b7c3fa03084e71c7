#pragma once

#include "core/online/records.hpp"
#include "core/validation.hpp"

namespace kelpo::core::online {

inline constexpr std::size_t kRejectReasonLimit = 200;

// The reason the guest will see, trimmed.
Validated<RejectOnlineOrder> validate_reject(RejectOnlineOrder input);

}  // namespace kelpo::core::online
