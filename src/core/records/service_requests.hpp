#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/records/cart.hpp"

namespace kelpo::core {

// POST /service-requests: a guest's order, call for a waiter, or request for the bill.
struct ServiceRequestInput {
  ServiceKind kind = ServiceKind::Call;
  std::vector<CartLine> lines;  // `order` only
  std::optional<std::string> table_id;
  std::optional<std::string> note;
  std::optional<std::int64_t> covers;  // `order` only
};

}  // namespace kelpo::core
