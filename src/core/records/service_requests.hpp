#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/json/record.hpp"
#include "core/records/cart.hpp"

namespace kelpo::core {

// POST /service-requests: a guest's order, call for a waiter, or request for the bill.
struct ServiceRequestInput {
  ServiceKind kind = ServiceKind::Call;
  std::vector<CartLine> lines;  // `order` only
  std::optional<std::string> table_id;
  std::optional<std::string> note;
  std::optional<std::int64_t> covers;  // `order` only

  bool operator==(const ServiceRequestInput&) const = default;
};

constexpr auto describe(json::For<ServiceRequestInput>) {
  using json::field;
  return json::record<ServiceRequestInput>(
      "ServiceRequestInput", field("kind", &ServiceRequestInput::kind),
      field("lines", &ServiceRequestInput::lines).defaulted(),
      field("tableId", &ServiceRequestInput::table_id), field("note", &ServiceRequestInput::note),
      field("covers", &ServiceRequestInput::covers).tail_ok());
}

}  // namespace kelpo::core
